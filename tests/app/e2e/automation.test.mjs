// The whole app under automation: WebKitWebDriver starts the real binary with --automation,
// reads the page of the window that opens, invokes a command from it, and follows the
// sign-in -> main switch into the new window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const artifacts = path.join(root, 'test-artifacts', 'app');
const app = process.env.KELVANE_APP
  ?? path.join(process.env.KELVANE_BUILD_DIR ?? path.join(root, 'build'), 'kelvane');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// Runs a bridge call in the current window and answers {value} or {error}.
const invoke = (driver, cmd, args = {}) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  window.__KELVANE_BRIDGE__.invoke(arguments[0], arguments[1])
    .then((value) => done({ value: value ?? null }), (error) => done({ error: String(error) }));`, cmd, args);

async function pageReady(driver) {
  await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 20000);
}

test('the app opens its first window, answers from the page and switches to main', async (t) => {
  const port = await freePort();
  const webdriver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], { stdio: ['ignore', 'inherit', 'inherit'] });
  t.after(() => webdriver.kill());
  await waitForPort(port);

  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'Kelvane', 'webkitgtk:browserOptions': { binary: app, args: ['--automation'] } })
    .build();
  try {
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
    assert.equal(await driver.getCurrentUrl(), 'kelvane://localhost/index.html');
    assert.deepEqual(await invoke(driver, 'plugin:window|is_resizable'), { value: true });
  } finally {
    await driver.quit().catch(() => {});
  }
});
