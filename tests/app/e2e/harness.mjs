// What the journeys share besides the driver: the dev stack on its configured loopback ports,
// the screen as the user sees it (compositor included), and the real X pointer.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { pageReady, root } from './driver.mjs';

export const demo = { email: 'demo@kelvane.example', password: 'Demo-Pass-2024' };

const devstackDir = path.join(root, 'devstack');

// Starts the dev stack from its seed in a throw-away state directory; it ends with the test.
// Answers `end()`, an outage, and `restart()`, the same services back on the state they kept.
// `env` adds to its environment (a user's configuration folder, a model's key).
export async function startDevstack(t, only = 'identity,backend,chat,interview,help,code', env = {}) {
  const data = mkdtempSync(path.join(tmpdir(), 'kelvane-app-devstack-'));
  let child;
  let stopped = Promise.resolve();
  const end = async () => {
    child?.kill('SIGTERM');
    await stopped;
  };
  const launch = async (fresh) => {
    child = spawn(path.join(devstackDir, 'node_modules', '.bin', 'tsx'),
      ['src/main.ts', ...(fresh ? ['--fresh'] : []), '--data-dir', data, '--only', only],
      { cwd: devstackDir, stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    const running = child;
    stopped = new Promise((resolve) => running.once('exit', resolve));
    let out = '';
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the dev stack did not start:\n${out}`)), 60_000);
      const onData = (chunk) => {
        out += chunk;
        if (out.includes('[devstack] ready')) { clearTimeout(timer); resolve(); }
      };
      running.stdout.on('data', onData);
      running.stderr.on('data', onData);
      running.once('exit', (code) => { clearTimeout(timer); reject(new Error(`the dev stack exited (${code}):\n${out}`)); });
    });
  };
  t.after(async () => {
    await end();
    rmSync(data, { recursive: true, force: true });
  });
  await launch(true);
  return { end, restart: () => launch(false) };
}

// The whole screen as RGB bytes, read from the root window: what the compositor shows.
export function grabScreen() {
  const size = execFileSync('xdpyinfo', { encoding: 'utf8' }).match(/dimensions:\s+(\d+)x(\d+)/);
  const [width, height] = [Number(size[1]), Number(size[2])];
  const rgb = execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  return {
    width,
    height,
    at(x, y) {
      const i = (Math.round(y) * width + Math.round(x)) * 3;
      return [rgb[i], rgb[i + 1], rgb[i + 2]];
    },
  };
}

export function saveScreen(file) {
  execFileSync('import', ['-window', 'root', file]);
}

// Geometry of the app's visible top-level window with this title (the newest when several).
export function windowRect(title = 'Kelvane') {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
    .trim().split('\n').filter(Boolean);
  if (ids.length === 0) throw new Error(`no visible window named ${title}`);
  const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', ids.at(-1)], { encoding: 'utf8' });
  const v = Object.fromEntries(shell.trim().split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
  return { id: ids.at(-1), x: v.X, y: v.Y, width: v.WIDTH, height: v.HEIGHT };
}

// Real pointer input, for what page events cannot reach: the window's own edges.
export function pointer(...args) {
  execFileSync('xdotool', args.map(String));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// From the first window to the main window as a user does it: "Get Started", the form, Submit.
// Answers the main window's handle, already switched to.
export async function signInByClicks(driver, account = demo) {
  const signIn = await driver.getWindowHandle();
  await pageReady(driver);
  // The first page may still be moving from the driver check to the welcome page when the
  // button shows; a click that lands on the page being left is pressed again.
  let email;
  for (let attempt = 0; !email && attempt < 3; attempt++) {
    const start = await driver.wait(until.elementLocated(By.xpath('//button[contains(., "Get Started")]')), 20000);
    await start.click().catch(() => {});
    email = await driver.wait(until.elementLocated(By.css('input[name="email"]')), 5000).catch(() => undefined);
  }
  assert.ok(email, '"Get Started" never led to the sign-in form');
  await email.sendKeys(account.email);
  await driver.findElement(By.css('input[name="password"]')).sendKeys(account.password);
  const submit = await driver.findElement(By.xpath('//button[@type="submit"]'));
  await driver.wait(until.elementIsEnabled(submit), 10000);
  await submit.click();
  let handles = [];
  await driver.wait(async () => {
    handles = await driver.getAllWindowHandles();
    return handles.length === 1 && handles[0] !== signIn;
  }, 30000, 'signing in did not bring up the main window');
  await driver.switchTo().window(handles[0]);
  await pageReady(driver);
  return handles[0];
}

// CPU seconds (user + system) used so far by a process and all its descendants.
export function treeCpuSeconds(pid) {
  const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
  const children = (p) => {
    try {
      return readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch { return []; }
  };
  let total = 0;
  const walk = (p) => {
    try {
      const fields = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ');
      total += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch { return; }
    for (const c of children(p)) walk(c);
  };
  walk(pid);
  return total / ticks;
}

// (Imports of the journeys' helpers below; ES modules hoist them.)
import { createInterface } from 'node:readline';
import { Key } from 'selenium-webdriver';
import { build } from './driver.mjs';

// The speech stand-in on the port the built-in configuration names, recognising speech offline.
export const speechPort = 8095;

export function startSpeechStandin(t, args = ['--demo']) {
  const bin = path.join(build, 'tools/speech_standin/kelvane-speech-standin');
  const child = spawn(bin, ['--port', String(speechPort), ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => child.kill());
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the speech stand-in exited (${code}); is port ${speechPort} taken?`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith('kelvane-speech-standin listening')) resolve(child);
    });
  });
}

export const pageText = (driver) => driver.executeScript('return document.body.innerText');

// Every row of a chat list, in order. Rows out of sight are not in the document, so the list is
// scrolled through from the top, half a view at a time, as a reader would; then put back.
export const listRows = (driver, testId) => driver.executeAsyncScript(`
  const [id, done] = arguments;
  const list = document.querySelector('[data-testid="' + id + '"]');
  const rows = new Map();
  const back = list.scrollTop;
  const settled = (next) => requestAnimationFrame(() => requestAnimationFrame(next));
  const step = () => {
    list.querySelectorAll('[data-index]').forEach((r) => rows.set(Number(r.dataset.index), r.innerText));
    const before = list.scrollTop;
    list.scrollTop = before + list.clientHeight / 2;
    if (list.scrollTop > before) return settled(step);
    list.scrollTop = back;
    done([...rows.entries()].sort((a, b) => a[0] - b[0]).map(([, text]) => text));
  };
  list.scrollTop = 0;
  settled(step);
`, testId);

// Waits for a condition; on a timeout, what the window shows by then goes into the failure.
export async function waitShowing(driver, condition, ms, what) {
  try {
    await driver.wait(condition, ms);
  } catch (error) {
    if (error.name !== 'TimeoutError') throw error;
    throw new Error(`${what}; the window shows:\n${await pageText(driver).catch(() => '?')}`);
  }
}

// The interview setup filled in by clicks and keys, up to the live session page; answers the session id.
export async function setUpInterview(driver, { resume, jobTitle = 'Software Developer', language, live = true }) {
  await driver.wait(until.elementLocated(By.xpath('//label[normalize-space()="Job Title"]')), 20000);
  if (live) await driver.findElement(By.xpath('//button[normalize-space()="Live Interview"]')).click();
  await driver.findElement(By.css('input#jobTitle')).sendKeys(jobTitle);
  if (language) {
    const select = await driver.findElement(By.css('input#primaryCodingLang'));
    await select.sendKeys(language);
    await driver.wait(until.elementLocated(By.xpath(`//*[contains(@class, "option")][normalize-space()="${language}"]`)), 5000);
    await select.sendKeys(Key.ENTER);
  }
  // WebKit's own chooser is a GTK dialog the driver cannot reach; the driver hands the file to the input.
  await driver.findElement(By.css('input[type="file"]')).sendKeys(resume);
  const badge = await driver.wait(until.elementLocated(By.xpath(`//span[normalize-space()="${path.basename(resume)}"]`)), 5000);
  await driver.wait(until.elementIsVisible(badge), 10000, 'the chosen résumé is not shown on the form');
  await driver.findElement(By.xpath('//button[@type="submit"][contains(., "Continue")]')).click();
  await driver.wait(until.elementLocated(By.xpath('//h3[normalize-space()="Audio Device"]')), 20000);
  return decodeURIComponent((await driver.getCurrentUrl()).split('/').at(-1));
}

// The side rail opens under the pointer; its links are there only while it is open.
// A hover that lands while the page still lays out opens nothing: the pointer goes again.
// A link still springing in (or closing under a pointer that slipped off) refuses the click:
// the pointer goes again then too.
export async function railTo(driver, label) {
  const nav = await driver.wait(until.elementLocated(By.css('nav[aria-label="Navigation"]')), 20000);
  let clicked = false;
  let refusal;
  for (let attempt = 0; !clicked && attempt < 4; attempt++) {
    await driver.actions().move({ origin: 'viewport', x: 900, y: 400 }).perform();
    await driver.actions().move({ origin: nav }).perform();
    const link = await driver.wait(until.elementLocated(By.css(`nav[aria-label="Navigation"] a[aria-label="${label}"]`)), 5000)
      .then((found) => driver.wait(until.elementIsVisible(found), 5000)).catch(() => undefined);
    if (!link) continue;
    await sleep(500); // the items spring in
    clicked = await link.click().then(() => true, (err) => {
      if (err.name !== 'ElementNotInteractableError' && err.name !== 'StaleElementReferenceError') throw err;
      refusal = err;
      return false;
    });
  }
  if (!clicked) throw new Error(`the side rail never let its "${label}" link be clicked`, { cause: refusal });
  await driver.actions().move({ origin: 'viewport', x: 900, y: 400 }).perform();
}

// The signed-in session the app keeps in the keyring, or '' when there is none.
export function keyringSession() {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', 'dev.kelvane.desktop', 'account', '.session'], { encoding: 'utf8' });
  } catch {
    return ''; // secret-tool exits 1 when nothing matches
  }
}

export function clearKeyringSession() {
  try { execFileSync('secret-tool', ['clear', 'service', 'dev.kelvane.desktop', 'account', '.session']); } catch {}
}

// A typed question in a live session page and the streamed answer that quotes it.
export async function askTyped(driver, question, ms = 30000) {
  await driver.findElement(By.css('input[aria-label="Question"]')).sendKeys(question);
  await driver.findElement(By.xpath('//button[normalize-space()="Send"]')).click();
  const panel = () => driver.executeScript('return document.querySelector(\'[role="tabpanel"]\')?.innerText ?? ""');
  await waitShowing(driver, async () => (await panel()).includes(`Answer to: ${question}`), ms, `no answer to "${question}"`);
}

// Clicks an element once nothing covers it (a page still settling in, a panel springing in).
export async function clickWhenClear(driver, locator, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      await driver.wait(until.elementLocated(locator), Math.max(1, end - Date.now())).click();
      return;
    } catch (error) {
      if (error.name !== 'ElementClickInterceptedError' || Date.now() > end) throw error;
      await sleep(250);
    }
  }
}

// The dev stack's interview service, at the port the built-in configuration names.
export const interviewService = 'http://127.0.0.1:8093';

// What the interview service saw of one session's answer sockets.
export const interviewSocketLog = async (sessionId) =>
  (await (await fetch(`${interviewService}/__devstack/socket-log`)).json()).events.filter((e) => e.sessionId === sessionId);

// What the session status says of one part ("answers", "transcription", "device").
export const sessionStatus = (driver, part) =>
  driver.executeScript(`return document.querySelector('[data-testid="status-${part}"]')?.innerText ?? ''`);

// Presses a live session's Start and waits until the answers show as live (the socket is open).
// A click that lands while the page is still moving reaches no handler: when no socket was even
// tried, the click is repeated once, as a user would, and said so in the log.
export async function pressStart(driver, sessionId, ms = 20000) {
  const start = By.xpath('//button[normalize-space()="Start"]');
  const opened = async () => /\bLive\b/.test(await sessionStatus(driver, 'answers'));
  const since = Date.now();
  await clickWhenClear(driver, start);
  if (await driver.wait(opened, 6000).catch(() => false)) return;
  const tried = (await interviewSocketLog(sessionId)).filter((e) => e.at >= since);
  if (tried.length === 0 && (await driver.findElements(start)).length > 0) {
    console.log('Start was clicked but no answer socket was tried; clicking it again');
    await clickWhenClear(driver, start);
  }
  await driver.wait(opened, ms).catch(async (error) => {
    error.message = `the answer socket never opened; socket log: ${JSON.stringify(await interviewSocketLog(sessionId).catch(() => '?'))}`;
    throw error;
  });
}

export const startLink = (route) => By.xpath(`//a[normalize-space()="Start"][contains(@href, "${route}")]`);

// For scripts outside tests/app (the benchmarks), whose imports cannot reach its node_modules.
export { By, Key, until } from 'selenium-webdriver';
