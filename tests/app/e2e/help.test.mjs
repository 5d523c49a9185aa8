// A help session from a use-case description, by clicks and keys: home's "Contextual Help"
// card, the description alone enables Continue, the session page (no Code tab) answers a typed
// question from the help service; after a restart the same route works with no setup data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { artifacts, pageReady, startApp } from './driver.mjs';
import {
  askTyped, clearKeyringSession, clickWhenClear, pageText, saveScreen, sessionStatus, signInByClicks, sleep, startDevstack, startLink, startSpeechStandin, waitShowing,
} from './harness.mjs';
import { scanForSecrets } from './secrets.mjs';

const tabs = async (driver) =>
  Promise.all((await driver.findElements(By.css('[role="tab"]'))).map(async (tab) => (await tab.getText()).trim()));

async function startSession(driver) {
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Start"]')), 20000).click();
  await driver.wait(async () => /\bLive\b/.test(await sessionStatus(driver, 'answers')), 20000, 'the help socket never opened');
}

test('a help session from a use-case description, and its route after a restart', async (t) => {
  mkdirSync(artifacts, { recursive: true });
  t.after(clearKeyringSession);
  await startDevstack(t, 'identity,backend,chat,help');
  await startSpeechStandin(t);
  const driver = await startApp(t);
  await signInByClicks(driver);

  await clickWhenClear(driver, startLink('ontextualHelp'));
  const description = await driver.wait(until.elementLocated(By.css('textarea#useCaseDescription')), 20000);
  const submit = await driver.findElement(By.xpath('//button[@type="submit"][contains(., "Continue")]'));
  assert.equal(await submit.isEnabled(), false, 'Continue is enabled with neither a document nor a description');
  await description.sendKeys('I am preparing a talk on release engineering for a small team');
  // A description locks the document side.
  await driver.wait(async () => !(await driver.findElement(By.css('textarea#additionalContext')).isEnabled()), 5000,
    'the description did not lock the additional context');
  await driver.wait(until.elementIsEnabled(submit), 10000, 'a description alone does not enable Continue');
  await submit.click();

  await waitShowing(driver, async () => /\/contextualHelp\/[^/]+$/i.test(await driver.getCurrentUrl()), 20000, 'no help session page');
  const sessionUrl = await driver.getCurrentUrl();
  await driver.wait(until.elementLocated(By.xpath('//h3[normalize-space()="Audio Device"]')), 20000);
  // The tabs' labels show once the page has settled into the window.
  let shown = [];
  await driver.wait(async () => (shown = await tabs(driver)).length > 0 && shown.every(Boolean), 10000).catch(() => {});
  assert.deepEqual(shown.map((l) => l.replace(/\d+$/, '').trim()), ['ScreenShots', 'AI']);
  await startSession(driver);
  await askTyped(driver, 'how do I keep the slides short');
  await sleep(1500); // the compositor shows the page a little after it has it
  saveScreen(path.join(artifacts, 'help-session.png'));
  await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Start"]')), 10000, 'Stop did not end the session');

  // A restart: the setup is gone, the session's own page still works.
  await driver.quit();
  const again = await startApp(t);
  await pageReady(again);
  await again.wait(until.elementLocated(By.xpath('//h1[normalize-space()="Home"]')), 20000, 'the restart did not reach home');
  await again.get(sessionUrl);
  await pageReady(again);
  await again.wait(until.elementLocated(By.xpath('//h3[normalize-space()="Audio Device"]')), 20000);
  assert.doesNotMatch(await pageText(again), /Not Found/);
  await startSession(again);
  await askTyped(again, 'what should the first slide say');
  await sleep(1500);
  saveScreen(path.join(artifacts, 'help-session-after-restart.png'));

  // Nothing of the sign-in, the tokens or the service keys was written anywhere on the way.
  await scanForSecrets(t, again);
});
