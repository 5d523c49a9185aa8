// Shared by the whole-app tests: the real binary under WebKitWebDriver, and calls into its page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const build = process.env.KELVANE_BUILD_DIR ?? path.join(root, 'build');
export const artifacts = path.join(root, 'test-artifacts', 'app');
const app = process.env.KELVANE_APP ?? path.join(build, 'kelvane');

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

// Everything the apps started by this test file wrote to stdout and stderr (theirs, their web
// processes' and the driver's, which they inherit), passed through and kept for the secret scan.
export const appOutput = { stdout: [], stderr: [] };

// The temporary folders of the apps started by this test file (their TMPDIR).
export const appTempDirs = [];

// Starts WebKitWebDriver and through it the app; both end with the test.
export async function startApp(t) {
  const port = await freePort();
  // Its own temporary folder, so that the secret scan reads what the app wrote there and nothing else.
  const temp = mkdtempSync(path.join(tmpdir(), 'kelvane-app-tmp-'));
  appTempDirs.push(temp);
  t.after(() => rmSync(temp, { recursive: true, force: true }));
  const webdriver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, TMPDIR: temp } });
  for (const name of ['stdout', 'stderr']) {
    webdriver[name].on('data', (chunk) => {
      appOutput[name].push(chunk);
      process[name].write(chunk);
    });
  }
  await waitForPort(port).catch((error) => { webdriver.kill(); throw error; });
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'Kelvane', 'webkitgtk:browserOptions': { binary: app, args: ['--automation'] } })
    .build();
  // The output is complete once every writer has let go of the pipes (the app's processes too).
  const drained = Promise.all(['stdout', 'stderr'].map((name) => new Promise((r) => webdriver[name].once('close', r))));
  let ended;
  // The session's end closes the app; only then the driver goes.
  quitters.set(driver, () => (ended ??= (async () => {
    await driver.quit().catch(() => {});
    webdriver.kill();
    await Promise.race([drained, new Promise((r) => setTimeout(r, 5000))]);
  })()));
  t.after(() => quitApp(driver));
  return driver;
}

const quitters = new WeakMap();

// Ends the app and its driver and waits until their output is in (once; later calls wait for the same).
export const quitApp = (driver) => quitters.get(driver)?.();

// Runs a bridge call in the current window and answers {value} or {error}.
export const invoke = (driver, cmd, args = {}) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  window.__KELVANE_BRIDGE__.invoke(arguments[0], arguments[1])
    .then((value) => done({ value: value ?? null }), (error) => done({ error: String(error) }));`, cmd, args);

export async function pageReady(driver) {
  await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 20000);
}
