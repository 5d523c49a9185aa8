// The whole app under automation: WebKitWebDriver starts the real binary with --automation,
// reads the page of the window that opens, invokes a command from it, and follows the
// sign-in -> main switch into the new window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { artifacts, invoke, pageReady, startApp } from './driver.mjs';

test('the app opens its first window, answers from the page and switches to main', async (t) => {
  const driver = await startApp(t);
  // A fresh profile has no session: the sign-in window comes first.
  const first = await driver.getWindowHandle();
  await pageReady(driver);
  assert.match(await driver.getCurrentUrl(), /^kelvane:\/\/localhost\/auth\/mac/);
  // The real UI, not the placeholder: the sign-in layout renders its welcome text.
  await driver.wait(async () => (await driver.executeScript('return document.body.innerText')).includes('Welcome to'), 20000);
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(path.join(artifacts, 'sign-in-window.png'), await driver.takeScreenshot(), 'base64');
  assert.equal(await driver.executeScript('return window.__KELVANE_BRIDGE__.os.platform'), 'linux');
  assert.deepEqual(await invoke(driver, 'plugin:app|name'), { value: 'Kelvane' });
  assert.match((await invoke(driver, 'plugin:window|set_size', { width: 10 })).error, /not allowed/);

  // The sign-in window closes before its answer could return, so fire and watch the switch.
  await driver.executeScript("window.__KELVANE_BRIDGE__.invoke('go_to_main', {}); return true");
  let handles = [];
  await driver.wait(async () => {
    handles = await driver.getAllWindowHandles();
    return handles.length === 1 && handles[0] !== first;
  }, 20000, 'the main window did not replace the sign-in window');
  await driver.switchTo().window(handles[0]);
  await pageReady(driver);
  // The main window opens the entry document, which the UI takes as its home page.
  await driver.wait(async () => (await driver.getCurrentUrl()) === 'kelvane://localhost/', 20000);
  assert.deepEqual(await invoke(driver, 'plugin:window|is_resizable'), { value: true });
});
