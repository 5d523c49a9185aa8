// The road of one question, by clicks and keys only: the demo account signs in, sets up a live
// interview with a résumé, starts it, an interviewer's spoken question played through the
// speakers comes back as the transcript's final and as the streamed answer, a screenshot brings
// the vision answer, Stop ends it, and home and the history then hold the session with its question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { artifacts, startApp } from './driver.mjs';
import {
  grabScreen,
  pageText as text,
  pressStart,
  railTo,
  saveScreen,
  signInByClicks,
  sleep,
  startDevstack,
  startSpeechStandin,
  waitShowing as waitFor,
  windowRect,
} from './harness.mjs';
import { scanForSecrets } from './secrets.mjs';

const question = 'tell me about yourself';

// The spoken question with silence around it, so the recogniser closes the phrase.
function spokenQuestion(dir) {
  const said = path.join(dir, 'said.wav');
  execFileSync('espeak-ng', ['-v', 'en-us', '-s', '140', '-w', said, question]);
  const file = path.join(dir, 'question.wav');
  execFileSync('sox', [said, '-r', '16000', '-c', '1', '-b', '16', file, 'pad', '0.5', '1.5']);
  return file;
}

const byText = (tag, words) => By.xpath(`//${tag}[normalize-space()="${words}"]`);

const waitForText = (driver, pattern, what, ms = 30000) =>
  waitFor(driver, async () => pattern.test(await text(driver)), ms, what);

// Light pixels (text) in the window below its title bar: a page with text in it is really on
// screen, which the compositor shows a while after the page has it.
function textPixels() {
  const rect = windowRect();
  const screen = grabScreen();
  let n = 0;
  for (let y = rect.y + 40; y < rect.y + rect.height; y += 2) {
    for (let x = rect.x + 20; x < rect.x + rect.width; x += 2) {
      const [r, g, b] = screen.at(x, y);
      if (r > 200 && g > 200 && b > 200) n++;
    }
  }
  return n;
}

async function saveWhenShown(file) {
  let seen = 0;
  for (let tries = 0; tries < 40 && seen < 300; tries++) {
    await sleep(250);
    seen = textPixels();
  }
  saveScreen(file);
  assert.ok(seen >= 300, `${path.basename(file)}: the page's text never showed on screen (${seen} light pixels)`);
}

// A home figure tile's number as shown; empty while the tile still loads.
const tileValue = async (driver, title) =>
  (await driver.findElement(By.css(`[role="group"][aria-label="${title}"]`)).getText()).replace(title, '').trim();

test('one spoken question: setup, live session, answer, screenshot, stop, and the history', async (t) => {
  mkdirSync(artifacts, { recursive: true });
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-interview-'));
  t.after(() => {
    rmSync(dir, { recursive: true, force: true });
    // The signed-in session stays in this test session's keyring for the other tests otherwise.
    try { execFileSync('secret-tool', ['clear', 'service', 'dev.kelvane.desktop', 'account', '.session']); } catch {}
  });
  const wav = spokenQuestion(dir);
  const resume = path.join(dir, 'resume.md');
  writeFileSync(resume, '# Ada Example\n\nSoftware developer, eight years of TypeScript and C++.\n');

  await startDevstack(t, 'identity,backend,chat,interview,help,code');
  await startSpeechStandin(t);
  const driver = await startApp(t);
  await signInByClicks(driver);

  // Home: the figures are there, then the interview's "Start" card.
  await waitForText(driver, /Total Tokens\s*100K/, 'the home figures never showed');
  await driver.wait(async () => /^\d/.test(await tileValue(driver, 'Interviewee Sessions')), 20000);
  const sessionsBefore = await tileValue(driver, 'Interviewee Sessions');
  await driver.findElement(By.xpath('//a[normalize-space()="Start"][contains(@href, "nterviewee")]')).click();

  // Setup.
  await driver.wait(until.elementLocated(byText('label', 'Job Title')), 20000);
  const live = await driver.findElement(By.xpath('//button[normalize-space()="Live Interview"]'));
  await live.click();
  assert.equal(await live.getAttribute('aria-pressed'), 'true');
  await driver.findElement(By.css('input#jobTitle')).sendKeys('Software Developer');
  // WebKit's own chooser is a GTK dialog the driver cannot reach; the driver hands the file to the input.
  await driver.findElement(By.css('input[type="file"]')).sendKeys(resume);
  const badge = await driver.wait(until.elementLocated(By.xpath('//span[normalize-space()="resume.md"]')), 5000);
  // The page may still be settling into the window's layout.
  await driver.wait(until.elementIsVisible(badge), 10000, 'the chosen résumé is not shown on the form');
  await driver.findElement(By.xpath('//button[@type="submit"][contains(., "Continue")]')).click();

  // The live session page: the system output is the capture.
  await driver.wait(until.elementLocated(byText('h3', 'Audio Device')), 20000);
  const device = await driver.findElement(By.css('select[aria-label="Audio Device"]'));
  await driver.wait(async () => /Speakers/.test(await device.getText()), 20000, 'the speakers are not offered');
  const sessionId = decodeURIComponent((await driver.getCurrentUrl()).split('/').at(-1));
  assert.ok(sessionId.length > 0);

  await pressStart(driver, sessionId);
  await sleep(1000); // capture is running before the interviewer speaks
  execFileSync('paplay', [wav]); // the default sink: the speakers a live interview records

  // The offline recogniser's words for a synthetic voice vary from run to run, so the final is
  // taken as the answer quotes it, and the transcript must show that same text.
  const panel = () => driver.executeScript('return document.querySelector(\'[role="tabpanel"]\').innerText');
  let final = '';
  await waitFor(driver, async () => {
    const m = /Answer to: (.+)\n[\s\S]*Keep it under two minutes/.exec(await panel());
    final = m?.[1].trim() ?? '';
    return final !== '';
  }, 40000, 'no streamed answer to a spoken question');
  console.log(`the interviewer's question as heard: ${JSON.stringify(final)}`);
  const transcript = await driver.executeScript('return document.querySelector(\'[data-testid="transcript-list"]\').innerText');
  assert.ok(transcript.includes(final), `the final ${JSON.stringify(final)} is not in the transcript`);
  assert.equal(await driver.findElement(By.xpath('//button[@role="tab"][contains(., "AI")]')).getAttribute('aria-selected'), 'true');

  // The camera: the shot is counted, its caption joins the transcript, the vision answer streams in.
  await driver.findElement(By.css('button[aria-label="Take screenshot"]')).click();
  await waitFor(driver, async () => /Screenshot received/.test(await panel()), 30000, 'no vision answer');
  await waitForText(driver, /PNG screenshot, \d+x\d+ pixels/i, 'the image analysis is not in the transcript');
  assert.equal(await driver.findElement(By.css('[data-testid="shot-count"]')).getText(), '1');
  await driver.wait(async () => !/Answering/.test(await text(driver)), 10000).catch(() => {});
  await sleep(500);
  await saveWhenShown(path.join(artifacts, 'interview-session.png'));

  await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Start"]')), 10000, 'Stop did not end the session');

  // Home counts the new session and lists it first; so does the history, and its detail holds the conversation.
  await railTo(driver, 'Home');
  await waitForText(driver, /Total Tokens/, 'home did not open');
  await driver.wait(async () => Number(await tileValue(driver, 'Interviewee Sessions')) === Number(sessionsBefore) + 1, 20000,
    `the interview count stayed at ${sessionsBefore}`);
  const latest = await driver.wait(until.elementLocated(By.css('[data-testid="latest-session"]')), 10000);
  await latest.click();
  await waitFor(driver, async () => (await text(driver)).includes(final), 20000, 'the first of the latest interviews is not the new one');
  await railTo(driver, 'Sessions');
  const card = await driver.wait(until.elementLocated(By.css('[data-testid="session-card"]')), 20000);
  // The row's title is cut with an ellipsis when long, which WebDriver's visible text leaves out.
  await driver.wait(async () => /Software Developer.*Interviewee/.test(await card.getAttribute('textContent')), 10000, 'the newest card is not the interview just held');
  await card.click();
  await waitFor(driver, async () => (await text(driver)).includes(final), 20000, 'the newest session does not show the question');
  await waitForText(driver, /Start with the core idea/, 'the newest session does not show the answer');
  // The setup reached the service: the session's metadata names the job and the résumé.
  await waitForText(driver, /Software Developer\s*resume\.md/, 'the session does not name its job title and résumé');
  assert.ok((await driver.getCurrentUrl()).includes(encodeURIComponent(sessionId)) || (await driver.getCurrentUrl()).includes(sessionId),
    'the first card is not the new session');
  await saveWhenShown(path.join(artifacts, 'interview-history-detail.png'));

  // Nothing of the sign-in, the tokens or the service keys was written anywhere on the way.
  await scanForSecrets(t, driver);
});
