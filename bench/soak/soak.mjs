// A live interview left running: spoken questions played into the speakers one after another
// for KELVANE_SOAK_MINUTES (20), with the app's resident memory (native process, web processes)
// read at 1 minute, half-way and the end. Targets: memory growth < 5 MB per 10 minutes after the
// first minute, for each; no audio lost between the capture and the speech service. Reported too:
// phrases spoken, finals the recogniser heard, answers delivered. Exits non-zero when a target is missed.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { startApp } from '../../tests/app/e2e/driver.mjs';
import {
  By, clearKeyringSession, clickWhenClear, setUpInterview, signInByClicks, sleep, startDevstack, startLink, startSpeechStandin, until,
} from '../../tests/app/e2e/harness.mjs';

const minutes = Number(process.env.KELVANE_SOAK_MINUTES ?? 20);
const checkpoints = [1, minutes / 2, minutes];
const growthTarget = 5; // MB per 10 minutes
const bytesPerSecond = 32000; // the speech service's 16 kHz mono s16
const phrases = [
  'tell me about yourself',
  'why do you want this job',
  'what is your greatest strength',
  'describe a difficult project',
  'where do you see yourself in five years',
  'how do you handle conflict in a team',
];

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };

// This session's app: the kelvane process of our private session, and its descendants. The
// display number alone is not enough: runs in other network namespaces reuse it.
function appTree() {
  const ours = [`DISPLAY=${process.env.DISPLAY}`, `HOME=${process.env.HOME}`];
  const app = readdirSync('/proc').filter((p) => /^\d+$/.test(p)).find((p) => {
    try {
      if (readFileSync(`/proc/${p}/comm`, 'utf8').trim() !== 'kelvane') return false;
      const env = readFileSync(`/proc/${p}/environ`, 'utf8').split('\0');
      return ours.every((v) => env.includes(v));
    } catch { return false; }
  });
  if (!app) throw new Error('the app is not running');
  const children = (p) => {
    try { return readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean); } catch { return []; }
  };
  const web = [];
  const walk = (p) => { for (const c of children(p)) { web.push(c); walk(c); } };
  walk(app);
  return { app, web };
}

const rssMb = (pid) => {
  try { return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024; } catch { return 0; }
};

function memory() {
  const { app, web } = appTree();
  return { native: rssMb(app), web: web.reduce((sum, p) => sum + rssMb(p), 0) };
}

function spokenPhrases(dir) {
  return phrases.map((words, i) => {
    const said = path.join(dir, `said-${i}.wav`);
    execFileSync('espeak-ng', ['-v', 'en-us', '-s', '140', '-w', said, words]);
    const file = path.join(dir, `phrase-${i}.wav`);
    execFileSync('sox', [said, '-r', '16000', '-c', '1', '-b', '16', file, 'pad', '0.5', '2.5']);
    return file;
  });
}

const play = (file) => new Promise((resolve, reject) => {
  const child = spawn('paplay', [file], { stdio: 'ignore' });
  child.once('error', reject);
  child.once('exit', resolve);
});

let ok = true;
const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-soak-'));
try {
  const wavs = spokenPhrases(dir);
  const resume = path.join(dir, 'resume.md');
  writeFileSync(resume, '# Ada Example\n\nSoftware developer.\n');
  await startDevstack(t, 'identity,backend,chat,interview');
  const standin = await startSpeechStandin(t);
  let heard = 0;
  let audio = { bytes: 0, seconds: 0 };
  createInterface({ input: standin.stdout }).on('line', (line) => {
    if (line.startsWith('[speech-standin] heard: ')) heard++;
    const m = /audio so far (\d+) bytes, first audio ([\d.]+) s ago/.exec(line);
    if (m) audio = { bytes: Number(m[1]), seconds: Number(m[2]) };
  });

  const driver = await startApp(t);
  await signInByClicks(driver);
  await clickWhenClear(driver, startLink('nterviewee'));
  await setUpInterview(driver, { resume });
  await driver.findElement(By.xpath('//button[normalize-space()="Start"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Stop"]')), 20000);
  await sleep(2000); // the capture's first chunk

  const started = Date.now();
  const readings = [];
  let spoken = 0;
  let next = 0;
  while (next < checkpoints.length) {
    const elapsed = (Date.now() - started) / 60000;
    if (elapsed >= checkpoints[next]) {
      const m = memory();
      readings.push({ minute: checkpoints[next], ...m });
      console.log(`minute ${checkpoints[next]}: native ${m.native.toFixed(1)} MB, web processes ${m.web.toFixed(1)} MB`);
      next++;
      continue;
    }
    await play(wavs[spoken % wavs.length]);
    spoken++;
  }
  await sleep(5000); // the last answer
  // The list's own count: rows out of sight are not in the document.
  const answers = await driver.executeScript(
    'return Number(document.querySelector(\'[data-testid="ai-message-list"] [data-rows]\')?.dataset.rows ?? 0)');
  await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
  await sleep(3000); // the speech session ends

  const [first, , last] = readings;
  const per10 = (a, b) => ((b - a) / (last.minute - first.minute)) * 10;
  const nativeGrowth = per10(first.native, last.native);
  const webGrowth = per10(first.web, last.web);
  const lost = Math.max(0, Math.round((audio.seconds * bytesPerSecond - audio.bytes) / 2));
  console.log(`growth after minute 1: native ${nativeGrowth.toFixed(2)} MB/10 min, web ${webGrowth.toFixed(2)} MB/10 min (target < ${growthTarget})`);
  console.log(`audio at the speech service: ${(audio.bytes / bytesPerSecond).toFixed(1)} s of ${audio.seconds.toFixed(1)} s since the first chunk; `
    + `frames short: ${lost} (as of the last phrase heard; includes audio still in flight then)`);
  console.log(`phrases spoken ${spoken}, finals heard by the recogniser ${heard}, answers delivered ${answers}`);
  // Finals against phrases is a figure, not a target: the recogniser mishears and merges phrases.
  ok = nativeGrowth < growthTarget && webGrowth < growthTarget
    && lost <= bytesPerSecond / 2 / 2; // in flight at that moment: at most half a second
} finally {
  for (const fn of cleanups.reverse()) await fn();
  clearKeyringSession();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
