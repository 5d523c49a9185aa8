// Speech into the virtual microphone, transcribed by the speech stand-in's offline recognition:
// the whole path from PulseAudio through the app's speech client to the page's event channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { appOutput, invoke, pageReady, startApp } from './driver.mjs';
import { startSpeechStandin } from './harness.mjs';

// What the stand-in's offline recogniser heard, phrase by phrase, as it logs it.
async function startStandin(t) {
  const standin = await startSpeechStandin(t);
  const heard = [];
  createInterface({ input: standin.stdout }).on('line', (line) => {
    const m = /heard: (.*)/.exec(line);
    if (m) heard.push(m[1]);
  });
  return heard;
}

// Two sentences with a pause, as one WAV file for paplay.
function speech(dir) {
  const parts = ['hello world', 'tell me about yourself'].map((words, i) => {
    const said = path.join(dir, `said${i}.wav`);
    execFileSync('espeak-ng', ['-v', 'en-us', '-s', '140', '-w', said, words]);
    const padded = path.join(dir, `padded${i}.wav`);
    execFileSync('sox', [said, '-r', '16000', '-c', '1', '-b', '16', padded, 'pad', i === 0 ? '0.5' : '0', '1.5']);
    return padded;
  });
  const file = path.join(dir, 'speech.wav');
  execFileSync('sox', [...parts, file]);
  return file;
}

test('speech into the microphone comes back to the page as transcription events', async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-e2e-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const wav = speech(dir);
  const heard = await startStandin(t);
  const driver = await startApp(t);
  await pageReady(driver);

  const channel = await driver.executeScript(`
    window.__events = [];
    return window.__KELVANE_BRIDGE__.channel((m) => window.__events.push(m)).ref;`);
  assert.deepEqual(await invoke(driver, 'start_mic_transcription', { deviceName: null, onEvent: channel }), { value: null });

  // The command answers before the capture runs (the speech session connects first); under load
  // that gap outlasts the lead-in silence, and the first words would be cut.
  const listening = () => Buffer.concat(appOutput.stdout).toString().includes('Starting to listen');
  await driver.wait(listening, 20000, 'the capture never started');
  // The test environment's virtual microphone records what is played into its sink.
  execFileSync('paplay', ['--device=micsink', wav]);
  const finals = async () => (await driver.executeScript('return window.__events'))
    .filter((e) => e.event === 'final').map((e) => e.data.text);
  await driver.wait(async () => heard.length >= 2 && (await finals()).length >= 2, 30000,
    `two phrases were not transcribed; the stand-in heard ${JSON.stringify(heard)}`);
  const events = await driver.executeScript('return window.__events');
  assert.equal(events[0].event, 'intrim', 'words appear while they are spoken');
  // Offline recognition of synthetic speech gets words wrong, and more so after PulseAudio's
  // resampling, so the words are checked against what the stand-in heard, not against the script:
  // one final per sentence, each exactly as recognised.
  assert.deepEqual((await finals()).slice(0, 2), heard.slice(0, 2));
  assert.deepEqual(await invoke(driver, 'stop_transcription'), { value: null });
});
