// A code answer in a live interview, by clicks and keys: a typed coding question brings the
// service's Python answer into the Code tab; Copy puts exactly the code on the desktop's
// clipboard, Download saves it into the download folder (a second Download beside the first,
// never over it), and Execute runs it on the code service with its output in the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { artifacts, startApp } from './driver.mjs';
import {
  clickWhenClear, pressStart, saveScreen, setUpInterview, signInByClicks, sleep, startDevstack, startLink, startSpeechStandin, waitShowing,
} from './harness.mjs';
import { scanForSecrets } from './secrets.mjs';

// The dev stack's Python answer to a coding question (its template, without the question line).
const expectedBody = 'def solve(text: str) -> str:\n    return text[::-1]\n\n\nprint(solve("kelvane"))';

const clipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 });

test('a code answer: copy to the clipboard, download into the download folder, run on the code service', async (t) => {
  mkdirSync(artifacts, { recursive: true });
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-code-'));
  const downloads = path.join(homedir(), 'Downloads');
  t.after(() => {
    rmSync(dir, { recursive: true, force: true });
    rmSync(downloads, { recursive: true, force: true });
    try { execFileSync('secret-tool', ['clear', 'service', 'dev.kelvane.desktop', 'account', '.session']); } catch {}
  });
  const resume = path.join(dir, 'resume.md');
  writeFileSync(resume, '# Ada Example\n\nPython developer.\n');

  await startDevstack(t, 'identity,backend,chat,interview,code');
  await startSpeechStandin(t);
  const driver = await startApp(t);
  await signInByClicks(driver);
  await clickWhenClear(driver, startLink('nterviewee'));
  const sessionId = await setUpInterview(driver, { resume, language: 'Python' });

  await pressStart(driver, sessionId);
  const question = await driver.findElement(By.css('input[aria-label="Question"]'));
  await question.sendKeys('write a function that reverses a string');
  await driver.findElement(By.xpath('//button[normalize-space()="Send"]')).click();

  await driver.findElement(By.xpath('//button[@role="tab"][contains(., "Code")]')).click();
  const editorShows = async (words) => (await driver.executeScript(
    'return document.querySelector(".monaco-editor .view-lines")?.innerText ?? ""')).replace(/\u00a0/g, ' ').includes(words);
  await waitShowing(driver, () => editorShows('return text[::-1]'), 40000, 'the code answer never showed in the editor');
  const time = await driver.findElement(By.css('[data-testid="code-time"]')).getText();
  assert.notEqual(time, 'No code yet');

  // Copy: the code block alone, as the desktop's other programs read it.
  await driver.findElement(By.css('button[aria-label="Copy code"]')).click();
  let copied = '';
  for (let tries = 0; tries < 20 && !copied.includes('def solve'); tries++) {
    await sleep(250);
    try { copied = clipboard(); } catch { copied = ''; }
  }
  assert.ok(copied.startsWith('# write a function that reverses a string\n'), `clipboard holds ${JSON.stringify(copied)}`);
  assert.ok(copied.endsWith(expectedBody), `clipboard holds ${JSON.stringify(copied)}`);
  assert.doesNotMatch(copied, /```/);

  // Download, twice: two files, the second beside the first.
  const download = await driver.findElement(By.xpath('//button[normalize-space()="Download"]'));
  const saved = () => (existsSync(downloads) ? readdirSync(downloads).filter((f) => f.startsWith('generated_code_')).sort() : []);
  await download.click();
  await waitShowing(driver, async () => saved().length === 1, 10000, 'the download never reached the download folder');
  const [first] = saved();
  // Python code gets Python's extension.
  assert.match(first, /^generated_code_\d+\.py$/);
  await download.click();
  await waitShowing(driver, async () => saved().length === 2, 10000, 'the second download never arrived');
  const second = saved().find((f) => f !== first);
  assert.equal(second, first.replace('.py', ' (1).py'));
  // Complete files, not just names: wait for the last bytes.
  await waitShowing(driver, async () => saved().every((f) => readFileSync(path.join(downloads, f), 'utf8') === copied),
    10000, 'the saved files do not hold the copied code');

  // Execute on the code service: its output shows in the window.
  await driver.findElement(By.xpath('//button[contains(., "Execute")]')).click();
  const output = () => driver.findElement(By.css('[data-testid="execution-output"]')).getText().catch(() => '');
  await waitShowing(driver, async () => (await output()).includes('enavlek'), 40000, 'the run\'s output never showed');
  await sleep(1500); // the compositor shows the page a little after it has it
  saveScreen(path.join(artifacts, 'code-answer-executed.png'));

  await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Start"]')), 10000, 'Stop did not end the session');

  // Nothing of the sign-in, the tokens or the service keys was written anywhere on the way.
  await scanForSecrets(t, driver);
});
