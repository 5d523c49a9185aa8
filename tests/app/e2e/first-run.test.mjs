// A new user's first run, by clicks and keys only: the sign-in window moves past the driver
// check by itself, the demo account signs in, the main window shows its title bar and the
// home page, the transparency slider really lets the desktop through (screen pixels, under
// the compositor), the edges resize the window, a restart comes straight back to it (the
// session from the keyring), and signing out brings back the sign-in window and empties the keyring.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { artifacts, pageReady, startApp } from './driver.mjs';
import {
  clearKeyringSession, grabScreen, keyringSession, pointer, railTo, saveScreen, signInByClicks, sleep, startDevstack, windowRect,
} from './harness.mjs';
import { scanForSecrets } from './secrets.mjs';

const text = (driver) => driver.executeScript('return document.body.innerText');

async function expectMainWindow(driver) {
  await pageReady(driver);
  const banner = await driver.wait(until.elementLocated(By.css('[role="banner"]')), 20000);
  assert.match(await banner.getText(), /Kelvane/);
  await driver.wait(until.elementLocated(By.xpath('//h1[normalize-space()="Home"]')), 20000);
  // The demo account's own figures, from the dev stack: the page is really there.
  await driver.wait(async () => /Total Tokens\s*100K/.test(await text(driver)), 20000, 'the home figures never showed');
  assert.doesNotMatch(await text(driver), /Not Found/);
}

// Hovers the title bar's transparency control and walks its slider with the keyboard.
async function setTransparency(driver, percent) {
  const button = await driver.findElement(By.css('button[aria-label="Transparency"]'));
  await driver.actions().move({ origin: button }).perform();
  const slider = await driver.wait(until.elementLocated(By.css('input[aria-label="Transparency slider"]')), 5000);
  await slider.sendKeys(Key.END);
  for (let p = 100; p > percent; p--) await slider.sendKeys(Key.ARROW_LEFT);
  assert.equal(await driver.findElement(By.css('[data-testid="opacity-value"]')).getText(), `${percent}%`);
}

// Moves the page's pointer off the title bar, which closes its popovers.
async function leaveTitleBar(driver) {
  await driver.actions().move({ origin: 'viewport', x: 500, y: 400 }).perform();
  await sleep(600);
}

// How far the window's pixels are from the desktop colour behind it, on average over a grid.
function distanceFromDesktop(screen, rect, behind) {
  let sum = 0;
  let n = 0;
  for (let y = rect.y + 20; y < rect.y + rect.height - 20; y += 15) {
    for (let x = rect.x + 20; x < rect.x + rect.width - 20; x += 15) {
      const p = screen.at(x, y);
      sum += Math.abs(p[0] - behind[0]) + Math.abs(p[1] - behind[1]) + Math.abs(p[2] - behind[2]);
      n++;
    }
  }
  return sum / n;
}

// The native dialog with this title, once it is on screen.
async function confirmDialog(title) {
  for (let tries = 0; tries < 40; tries++) {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim().split('\n')[0];
    } catch { await sleep(250); }
  }
  throw new Error(`no "${title}" dialog showed`);
}

// A GTK question puts its two buttons side by side along its bottom edge, the confirming one
// on the right: the real pointer clicks there.
async function pressConfirm(dialog) {
  const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', dialog], { encoding: 'utf8' });
  const v = Object.fromEntries(shell.trim().split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
  // Relative to the window itself: its reported position is off by the frame under openbox.
  pointer('mousemove', '--window', dialog, Math.round((v.WIDTH * 3) / 4), v.HEIGHT - 15);
  await sleep(300);
  pointer('click', 1);
}

test('first run: sign in by clicks and keys, a translucent main window, back after a restart, and sign out', async (t) => {
  mkdirSync(artifacts, { recursive: true });
  // The signed-in session stays in this test session's keyring for the other tests otherwise.
  t.after(clearKeyringSession);
  assert.equal(keyringSession(), '', 'the keyring holds a session before the first start');
  await startDevstack(t, 'identity,backend,chat');
  const driver = await startApp(t);
  await pageReady(driver);
  // No driver to install on this system: the welcome page offers "Get Started".
  await driver.wait(until.elementLocated(By.xpath('//button[contains(., "Get Started")]')), 20000);
  assert.doesNotMatch(await text(driver), /Install Blackhole/);
  await signInByClicks(driver);
  await expectMainWindow(driver);
  assert.notEqual(keyringSession(), '', 'signing in left no session in the keyring');

  // The window is centred on the 1920x1080 test screen.
  const rect = windowRect();
  assert.ok(Math.abs(rect.x + rect.width / 2 - 960) <= 2 && Math.abs(rect.y + rect.height / 2 - 540) <= 2,
    `main window at ${JSON.stringify(rect)} is not centred`);

  // The desktop's own colour beside the window; the window differs from it once painted.
  const behind = grabScreen().at(rect.x - 20, rect.y + rect.height / 2);
  let opaque = 0;
  for (let tries = 0; tries < 40 && opaque < 60; tries++) {
    await sleep(250); // the compositor shows the first frame a little after the page has it
    opaque = distanceFromDesktop(grabScreen(), rect, behind);
  }
  saveScreen(path.join(artifacts, 'first-run-main.png'));
  assert.ok(opaque >= 60, `the main window never showed on screen (distance ${opaque})`);
  // The frame's gradient follows the slider; panels keep their own light tint, so the
  // window comes close to the desktop but not all the way.
  for (const [percent, most] of [[50, 0.85], [10, 0.7]]) {
    await setTransparency(driver, percent);
    await leaveTitleBar(driver);
    // Each slider step repaints the window; on a busy machine the last frame comes late.
    let seen = distanceFromDesktop(grabScreen(), rect, behind);
    for (let tries = 0; tries < 20 && seen > most * opaque; tries++) {
      await sleep(250);
      seen = distanceFromDesktop(grabScreen(), rect, behind);
    }
    console.log(`desktop distance at ${percent} %: ${seen.toFixed(1)} (opaque ${opaque.toFixed(1)})`);
    assert.ok(seen <= most * opaque, `${percent} %: the desktop does not show through (${seen} against ${opaque} opaque)`);
  }
  saveScreen(path.join(artifacts, 'first-run-10-percent.png'));

  // A popover that comes and goes leaves no ghost behind on a translucent window.
  const popoverArea = { x: rect.x + 20, y: rect.y + 40, w: 180, h: 90 };
  const region = (screen) => {
    const out = [];
    for (let y = popoverArea.y; y < popoverArea.y + popoverArea.h; y += 3) {
      for (let x = popoverArea.x; x < popoverArea.x + popoverArea.w; x += 3) out.push(...screen.at(x, y));
    }
    return out;
  };
  const diff = (p, q) => p.reduce((m, v, i) => Math.max(m, Math.abs(v - q[i])), 0);
  // Polls the screen until `done` holds for the region, or gives up; answers the last reading.
  const settle = async (done) => {
    let seen = region(grabScreen());
    for (let tries = 0; tries < 12 && !done(seen); tries++) {
      await sleep(250);
      seen = region(grabScreen());
    }
    return seen;
  };
  const before = region(grabScreen());
  await driver.actions().move({ origin: await driver.findElement(By.css('button[aria-label="Transparency"]')) }).perform();
  const during = await settle((seen) => diff(before, seen) > 30);
  await leaveTitleBar(driver);
  const after = await settle((seen) => diff(before, seen) <= 6);
  assert.ok(diff(before, during) > 30, 'the popover never showed on screen');
  assert.ok(diff(before, after) <= 6, `stale pixels after the popover closed (max difference ${diff(before, after)})`);

  // The frameless window's bottom-right corner resizes it (the window manager runs the drag,
  // so each step gives it time).
  const corner = { x: rect.x + rect.width - 2, y: rect.y + rect.height - 2 };
  pointer('mousemove', corner.x, corner.y);
  await sleep(300);
  pointer('mousedown', 1);
  await sleep(300);
  for (const step of [20, 40, 60]) {
    pointer('mousemove', corner.x + step, corner.y + (step * 2) / 3);
    await sleep(200);
  }
  pointer('mouseup', 1);
  let resized = windowRect();
  for (let tries = 0; tries < 12 && resized.width < rect.width + 40; tries++) {
    await sleep(250);
    resized = windowRect();
  }
  assert.ok(resized.width >= rect.width + 40 && resized.height >= rect.height + 25,
    `dragging the corner did not resize: ${JSON.stringify(rect)} -> ${JSON.stringify(resized)}`);

  // Restart: the session from the keyring opens the main window directly.
  await driver.quit();
  const again = await startApp(t);
  await expectMainWindow(again);
  await sleep(1500);
  saveScreen(path.join(artifacts, 'first-run-restart.png'));

  // Sign out from the profile page; the native question is answered with its "Logout" button.
  const main = await again.getWindowHandle();
  await railTo(again, 'Profile');
  await again.wait(until.elementLocated(By.xpath('//button[normalize-space()="Sign out"]')), 20000).click();
  const dialog = await confirmDialog('Logout');
  assert.match(execFileSync('xdotool', ['getwindowname', dialog], { encoding: 'utf8' }), /Logout/);
  await pressConfirm(dialog);
  let handles = [];
  await again.wait(async () => {
    handles = await again.getAllWindowHandles();
    return handles.length === 1 && handles[0] !== main;
  }, 30000).catch((error) => {
    saveScreen(path.join(artifacts, 'first-run-sign-out-failed.png'));
    const shown = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.', 'getwindowname', '%@'], { encoding: 'utf8' });
    throw new Error(`signing out did not bring back the sign-in window (${error.message}); handles ${handles.length}, `
      + `keyring ${keyringSession() ? 'still holds the session' : 'empty'}, windows on screen: ${shown.trim().split('\n').join(', ')}`);
  });
  await again.switchTo().window(handles[0]);
  await pageReady(again);
  await again.wait(until.elementLocated(By.xpath('//button[contains(., "Get Started")] | //input[@name="email"]')), 20000,
    'the sign-in window shows neither the welcome page nor the form');
  assert.equal(keyringSession(), '', 'the keyring still holds the session after signing out');
  await sleep(1500);
  saveScreen(path.join(artifacts, 'first-run-signed-out.png'));

  // Neither the sign-in, the session read back at the restart nor the sign-out left a secret behind.
  await scanForSecrets(t, again);
});
