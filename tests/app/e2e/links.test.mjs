// Links a service puts in an answer, clicked with the real pointer during a live interview: the
// live page stays whatever the link, nothing connects to the links' host (a loopback listener
// counts), the https link reaches the desktop's default browser (a stand-in that notes what it
// was given) and a link to a heading of the answer scrolls to it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { startApp } from './driver.mjs';
import {
  clearKeyringSession, clickWhenClear, pointer, pressStart, setUpInterview, signInByClicks, sleep, startDevstack,
  startLink, startSpeechStandin, waitShowing, windowRect,
} from './harness.mjs';

// The desktop's default browser for https, as GIO finds it: a desktop entry named in mimeapps.list.
function fakeBrowser(dir) {
  const opened = path.join(dir, 'opened.txt');
  const script = path.join(dir, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const apps = path.join(process.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(path.join(apps, 'kelvane-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\n`);
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(path.join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=kelvane-test-browser.desktop\n');
  return () => { try { return readFileSync(opened, 'utf8'); } catch { return ''; } };
}

const answerLink = (words) => By.xpath(`//*[@role="tabpanel"]//a[normalize-space()="${words}"]`);

// A typed question, whose answer is in once it holds the link and the streaming has ended.
async function ask(driver, question, lastLink) {
  await driver.findElement(By.css('input[aria-label="Question"]')).sendKeys(question);
  await driver.findElement(By.xpath('//button[normalize-space()="Send"]')).click();
  await waitShowing(driver, async () => (await driver.findElements(answerLink(lastLink))).length > 0 &&
    (await driver.findElements(By.css('[role="status"][aria-label="Answering"]'))).length === 0, 30000, `no answer to ${question}`);
}

async function countingListener(t) {
  const server = net.createServer((socket) => { server.accepted++; socket.destroy(); });
  server.accepted = 0;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return server;
}

test('links in an answer: the page stays, nothing connects out, https goes to the browser', async (t) => {
  assert.ok(process.env.XDG_DATA_HOME && process.env.XDG_CONFIG_HOME, 'run inside scripts/test-env.sh');
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-links-'));
  t.after(() => {
    rmSync(dir, { recursive: true, force: true });
    clearKeyringSession();
  });
  const opened = fakeBrowser(dir);
  const outside = await countingListener(t);
  const far = `127.0.0.1:${outside.address().port}`;
  const resume = path.join(dir, 'resume.md');
  writeFileSync(resume, '# Ada Example\n\nDeveloper.\n');

  await startDevstack(t, 'identity,backend,chat,interview');
  await startSpeechStandin(t);
  const driver = await startApp(t);
  await signInByClicks(driver);
  await clickWhenClear(driver, startLink('nterviewee'));
  const sessionId = await setUpInterview(driver, { resume });
  const sessionUrl = await driver.getCurrentUrl();
  await pressStart(driver, sessionId);

  // The services quote the question in the answer, so a typed question puts links in one. The
  // heading stands far above its link, out of sight when the answer arrives.
  await ask(driver, `<h2>Top</h2>${'<br>'.repeat(30)}[back up](#top)`, 'back up');
  await ask(driver, `[rel](/) [qry](?x=1) [route](auth/mac) [plain](http://${far}/a) [secure](https://${far}/b) ` +
    '[mail](mailto:a@b.c) [app](kelvane://localhost/)', 'app');
  await driver.executeScript('window.__kept = true');

  // Clicked where it shows on the screen, as a user's pointer does.
  const click = async (words) => {
    const link = await driver.wait(until.elementLocated(answerLink(words)), 10000);
    const [x, y] = await driver.executeScript(`const a = arguments[0]; a.scrollIntoView({ block: 'nearest' });
      const r = a.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`, link);
    const win = windowRect();
    pointer('mousemove', Math.round(win.x + x), Math.round(win.y + y));
    pointer('click', 1);
    await sleep(700);
  };
  const stays = async (what) => {
    assert.equal(await driver.getCurrentUrl(), sessionUrl, `${what}: the window left the session`);
    assert.equal(await driver.executeScript('return window.__kept === true'), true, `${what}: the page was loaded again`);
    assert.equal((await driver.findElements(By.xpath('//button[normalize-space()="Stop"]'))).length, 1, `${what}: the session is no longer live`);
  };

  for (const words of ['rel', 'qry', 'route', 'plain', 'secure', 'mail', 'app']) {
    await click(words);
    await stays(words);
  }
  await waitShowing(driver, async () => opened() !== '', 10000, 'the https link never reached the browser');
  assert.equal(opened(), `https://${far}/b\n`);

  const headingShows = () => driver.executeScript(`const list = document.querySelector('[data-testid="ai-message-list"]');
    const h = list.querySelector('#user-content-top');
    const [a, b] = [h.getBoundingClientRect(), list.getBoundingClientRect()];
    return a.top >= b.top - 1 && a.bottom <= b.bottom + 1;`);
  await driver.executeScript(`document.querySelector('[role="tabpanel"] a[href="#top"]').scrollIntoView({ block: 'end' })`);
  assert.equal(await headingShows(), false, 'the heading was in sight before its link was clicked');
  await click('back up');
  await waitShowing(driver, headingShows, 5000, 'the link to the heading did not scroll to it');
  await stays('back up');

  assert.equal(outside.accepted, 0, 'the app connected to the links\' host');
});

