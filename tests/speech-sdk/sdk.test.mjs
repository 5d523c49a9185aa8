// The public speech SDK as the reference client against our speech stand-in: if the SDK
// recognises with it, the stand-in speaks the real protocol; every protocol fault the
// stand-in counts ("violation:" lines) fails the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import sdk from 'microsoft-cognitiveservices-speech-sdk';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const standinBinary = path.join(process.env.KELVANE_BUILD_DIR ?? path.join(root, 'build'),
  'tools/speech_standin/kelvane-speech-standin');
const KEY = 'sdk-test-key';
const TOKEN = 'sdk-test-token';

// Starts the stand-in on a free loopback port with one script; collects its log lines.
async function startStandin(script) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-sdk-'));
  const scriptFile = path.join(dir, 'script.json');
  writeFileSync(scriptFile, JSON.stringify(script));
  const child = spawn(standinBinary, ['--port', '0', '--script', scriptFile, '--key', KEY, '--token', TOKEN],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  let pending = '';
  const port = await new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`stand-in exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      pending += chunk.toString();
      const parts = pending.split('\n');
      pending = parts.pop();
      for (const line of parts) {
        lines.push(line);
        const m = /listening on port (\d+)/.exec(line);
        if (m) resolve(Number(m[1]));
      }
    });
  });
  return {
    port,
    lines,
    violations: () => lines.filter((l) => l.includes('violation:')),
    stop() {
      child.removeAllListeners('exit');
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Runs continuous recognition over `seconds` of silence pushed at real time (100 ms chunks of
// 16 kHz mono s16, as the SDK expects), then ends the stream and waits for the session to stop.
async function recognize(port, { auth = 'key', seconds = 2.5 } = {}) {
  const url = new URL(`ws://127.0.0.1:${port}/speech/recognition/conversation/cognitiveservices/v1`);
  const config = auth === 'key' ? sdk.SpeechConfig.fromEndpoint(url, KEY) : sdk.SpeechConfig.fromEndpoint(url);
  if (auth === 'token') config.authorizationToken = TOKEN;
  config.speechRecognitionLanguage = 'en-GB';
  config.outputFormat = sdk.OutputFormat.Simple;
  config.setProfanity(sdk.ProfanityOption.Masked);
  config.setProperty(sdk.PropertyId.SpeechServiceConnection_EnableAudioLogging, 'false');
  const stream = sdk.AudioInputStream.createPushStream(sdk.AudioStreamFormat.getWaveFormatPCM(16000, 16, 1));
  const recognizer = new sdk.SpeechRecognizer(config, sdk.AudioConfig.fromStreamInput(stream));
  const seen = { recognizing: [], recognized: [], noMatch: 0, canceled: [], requestIds: new Set() };
  recognizer.recognizing = (_, e) => seen.recognizing.push(e.result.text);
  recognizer.recognized = (_, e) => {
    if (e.result.reason === sdk.ResultReason.RecognizedSpeech) seen.recognized.push(e.result.text);
    if (e.result.reason === sdk.ResultReason.NoMatch) seen.noMatch += 1;
  };
  recognizer.canceled = (_, e) => seen.canceled.push({ reason: e.reason, details: e.errorDetails });
  const stopped = new Promise((resolve) => { recognizer.sessionStopped = () => resolve(); });
  await new Promise((resolve, reject) => recognizer.startContinuousRecognitionAsync(resolve, reject));
  for (let i = 0; i < seconds * 10; i += 1) {
    stream.write(new ArrayBuffer(3200));
    await new Promise((r) => setTimeout(r, 100));
  }
  stream.close();
  await Promise.race([stopped, new Promise((_, reject) => setTimeout(() => reject(new Error('no sessionStopped')), 10000))]);
  await new Promise((resolve, reject) => recognizer.stopContinuousRecognitionAsync(resolve, reject));
  recognizer.close();
  return seen;
}

const results = {
  connections: [{
    steps: [
      { at_ms: 200, start_detected: true },
      { at_ms: 500, hypothesis: 'hello' },
      { at_ms: 800, hypothesis: 'hello there' },
      { at_ms: 1100, phrase: 'Hello there.' },
      { at_ms: 1400, nomatch: true },
    ],
  }],
};

test('recognising, recognized and no-match reach the SDK, with key or token', async () => {
  for (const auth of ['key', 'token']) {
    const standin = await startStandin(results);
    try {
      const seen = await recognize(standin.port, { auth });
      assert.deepEqual(seen.recognizing, ['hello', 'hello there'], auth);
      assert.deepEqual(seen.recognized, ['Hello there.'], auth);
      assert.equal(seen.noMatch, 1, auth);
      // The end of stream is the SDK's normal end, reported as EndOfStream, never an error.
      assert.ok(seen.canceled.every((c) => c.reason === sdk.CancellationReason.EndOfStream), JSON.stringify(seen.canceled));
      assert.deepEqual(standin.violations(), [], auth);
    } finally {
      standin.stop();
    }
  }
});

test('a turn the service ends is followed by the next on the same connection', async () => {
  const standin = await startStandin({
    connections: [{
      steps: [
        { at_ms: 300, phrase: 'First.' },
        { at_ms: 600, end_turn: true },
        { at_ms: 1600, phrase: 'Second.' },
      ],
    }],
  });
  try {
    const seen = await recognize(standin.port, { seconds: 3 });
    assert.deepEqual(seen.recognized, ['First.', 'Second.']);
    assert.deepEqual(seen.canceled.filter((c) => c.reason === sdk.CancellationReason.Error), []);
    assert.deepEqual(standin.violations(), []);
    assert.equal(standin.lines.filter((l) => l.includes('connection accepted')).length, 1, 'no reconnect needed');
  } finally {
    standin.stop();
  }
});
