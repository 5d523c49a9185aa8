// A question answered by the language model the user configured: the services read the model
// section of the user's configuration file and the key from the variable it names, the page shows
// the model's words as formatted markdown in the AI tab, and the history detail keeps them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { root, startApp } from './driver.mjs';
import {
  clickWhenClear, pageText as text, pressStart, railTo, setUpInterview, signInByClicks, startDevstack, startLink, waitShowing as waitFor,
} from './harness.mjs';
import { scanForSecrets } from './secrets.mjs';

const ANSWER = '**Lead with impact:** I rewrote billing at Initech.\n\n- Cut invoice runs by *half*\n- Led four engineers';
const KEY = 'sk-journey-3f9a1c7e5b2d4a6c8e0f';

// The fake model service in its own process, on a free loopback port.
async function startFakeProvider(t) {
  const devstack = path.join(root, 'devstack');
  const child = spawn(path.join(devstack, 'node_modules', '.bin', 'tsx'), ['test/fake-provider.ts'], {
    cwd: devstack,
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, FAKE_PROVIDER_WORDS: ANSWER, FAKE_PROVIDER_FIRST_TOKEN_MS: '300' },
  });
  const stopped = new Promise((resolve) => child.once('exit', resolve));
  t.after(async () => {
    child.kill('SIGTERM');
    await stopped;
  });
  const line = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(d.toString()));
    child.once('exit', (code) => reject(new Error(`the fake model service exited (${code})`)));
  });
  return JSON.parse(line).url;
}

test('a typed question is answered by the configured model, formatted, and kept in the history', async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-model-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const resume = path.join(dir, 'resume.md');
  writeFileSync(resume, '# Ada Example\n\nStaff engineer at Initech.\n');
  // The user's own configuration folder for the services only: the app keeps its built-in one.
  const config = path.join(dir, 'config');
  mkdirSync(path.join(config, 'kelvane'), { recursive: true });
  const url = await startFakeProvider(t);
  writeFileSync(path.join(config, 'kelvane', 'config.json'), JSON.stringify({
    model: { provider: 'openai-compatible', baseURL: `${url}/v1`, model: 'journey-model', apiKeyEnv: 'JOURNEY_MODEL_KEY' },
  }));
  await startDevstack(t, 'identity,backend,chat,interview,help', { XDG_CONFIG_HOME: config, JOURNEY_MODEL_KEY: KEY });

  const driver = await startApp(t);
  await signInByClicks(driver);
  await clickWhenClear(driver, startLink('nterviewee'));
  const sessionId = await setUpInterview(driver, { resume, live: false });
  await pressStart(driver, sessionId);

  const question = 'What did you achieve at Initech?';
  await driver.findElement(By.css('input[aria-label="Question"]')).sendKeys(question);
  await driver.findElement(By.xpath('//button[normalize-space()="Send"]')).click();
  // The model's words, rendered: bold lead, a list with an emphasised word.
  const answers = By.css('[data-testid="ai-message-list"]');
  await waitFor(driver, async () => (await driver.findElements(By.xpath('//*[@data-testid="ai-message-list"]//strong[normalize-space()="Lead with impact:"]'))).length > 0,
    30000, 'the model\'s answer never showed formatted');
  const list = await driver.findElement(answers);
  await waitFor(driver, async () => (await list.findElements(By.css('li'))).length === 2, 10000, 'the answer\'s list is not rendered');
  assert.equal(await list.findElement(By.css('li em')).getText(), 'half');
  assert.doesNotMatch(await list.getText(), /Example answer|Answer to:/);

  await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Start"]')), 10000, 'Stop did not end the session');

  await railTo(driver, 'Sessions');
  const card = await driver.wait(until.elementLocated(By.css('[data-testid="session-card"]')), 20000);
  await card.click();
  await waitFor(driver, async () => (await text(driver)).includes(question), 20000, 'the history detail lacks the question');
  await waitFor(driver, async () => (await text(driver)).includes('I rewrote billing at Initech.'), 20000, 'the history detail lacks the model\'s answer');

  // The model's key went to the model service only: nothing the app wrote holds it.
  await scanForSecrets(t, driver, { extra: [{ name: 'the model key', value: KEY }] });
});
