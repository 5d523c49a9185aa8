// Phrase → page in the real app: from the moment the speech stand-in writes a final phrase to
// its socket to the moment the live session page's final handler runs, over 200 phrases. Both
// sides stamp the wall clock: the stand-in logs its clock from just before the write, the page
// marks each final it handles (a performance mark carrying the text), and the two are paired by
// the phrase's text, unique to each. Target: p99 < 10 ms. Exits non-zero when it is missed or a
// phrase never reached the page.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { artifacts, startApp } from '../../tests/app/e2e/driver.mjs';
import {
  By, clearKeyringSession, clickWhenClear, saveScreen, setUpInterview, signInByClicks, sleep, startDevstack, startLink,
  startSpeechStandin, treeCpuSeconds, until, waitShowing,
} from '../../tests/app/e2e/harness.mjs';

const PHRASES = 200;
const WARM_UP = 10; // the first finals also pay for the page's first renders of the transcript
const EVERY_MS = 1000; // of audio, which the capture sends in real time
const TARGET_P99 = 10;

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const ms = (x) => `${x.toFixed(2)} ms`;

// A hypothesis before each final, as the service sends them; every final's text is its own.
const text = (i) => `phrase number ${i + 1} of the benchmark`;
const steps = Array.from({ length: WARM_UP + PHRASES }, (_, i) => [
  { at_ms: 1500 + i * EVERY_MS - 400, hypothesis: `phrase number ${i + 1}` },
  { at_ms: 1500 + i * EVERY_MS, phrase: text(i) },
]).flat();

// The app this script started (under WebKitWebDriver), and CPU seconds of it alone.
const descendants = (pid) => {
  let children = [];
  try { children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean); } catch {}
  return children.flatMap((c) => [c, ...descendants(c)]);
};
const ourApp = () => descendants(process.pid).find((p) => {
  try { return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'kelvane'; } catch { return false; }
});
const ownCpuSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })); // utime, stime
};
const cpu = (pid) => ({ native: ownCpuSeconds(pid), tree: treeCpuSeconds(pid) });

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
let ok = false;
const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-phrase-page-'));
try {
  const script = path.join(dir, 'speech-script.json');
  writeFileSync(script, JSON.stringify({ connections: [{ steps }] }));
  const resume = path.join(dir, 'resume.md');
  writeFileSync(resume, '# Ada Example\n\nSoftware developer.\n');
  await startDevstack(t, 'identity,backend,chat,interview');
  const standin = await startSpeechStandin(t, ['--script', script]);
  const sentAt = new Map();
  createInterface({ input: standin.stdout }).on('line', (line) => {
    const m = /^\[speech-standin\] phrase sent at ([\d.]+) ms: (.*)$/.exec(line);
    if (m) sentAt.set(m[2], Number(m[1]));
  });

  clearKeyringSession();
  const driver = await startApp(t);
  await signInByClicks(driver);
  await clickWhenClear(driver, startLink('nterviewee'));
  await setUpInterview(driver, { resume });
  // Collected in the page as they are made; the page's timeline itself keeps only the newest.
  await driver.executeScript(`
    const seen = window.__finalMarks = [];
    new PerformanceObserver((list) => {
      for (const m of list.getEntries()) {
        if (m.name === 'kelvane:final') seen.push([m.detail, performance.timeOrigin + m.startTime]);
      }
    }).observe({ entryTypes: ['mark'] });
    // Where the time goes: each final carries the native side's wall clock (whole ms) from when
    // it handled the phrase. Read after the page's own listener has run, so it adds nothing before the mark.
    const native = window.__finalNative = {};
    addEventListener('kelvane:channel', (ev) => {
      let batch;
      try { batch = JSON.parse(ev.detail); } catch { return; }
      for (const item of [].concat(batch)) {
        const m = item && item.message;
        if (m && m.event === 'final') native[m.data.text] = m.data.timestamp;
      }
    });`);
  // How far the page's wall clock (its time origin and monotonic time) stands from Date.now().
  const skew = () => driver.executeScript('return Date.now() - (performance.timeOrigin + performance.now())');
  const skewBefore = await skew();

  const app = ourApp();
  const cpuBefore = cpu(app);
  const started = Date.now();
  await driver.findElement(By.xpath('//button[normalize-space()="Start"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Stop"]')), 20000);
  // Asked seldom: every call through the driver is work for the page being measured.
  const end = Date.now() + (WARM_UP + PHRASES) * EVERY_MS + 60000;
  while (await driver.executeScript('return window.__finalMarks.length') < WARM_UP + PHRASES && Date.now() < end) await sleep(5000);
  const last = text(WARM_UP + PHRASES - 1);
  await waitShowing(driver, async () => (await driver.executeScript(
    'return document.querySelector(\'[data-testid="transcript-list"]\').innerText')).includes(last),
  5000, 'the transcript does not show the last phrase');
  mkdirSync(artifacts, { recursive: true });
  saveScreen(path.join(artifacts, 'phrase-page.png'));
  const cpuAfter = cpu(app);
  const seconds = (Date.now() - started) / 1000;
  const seen = await driver.executeScript('return window.__finalMarks');
  const native = await driver.executeScript('return window.__finalNative');
  const skewAfter = await skew();
  await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();

  const latencies = [];
  const missing = [];
  const rows = [];
  for (let i = WARM_UP; i < WARM_UP + PHRASES; i++) {
    const at = seen.find(([t]) => t === text(i))?.[1];
    const sent = sentAt.get(text(i));
    if (at === undefined || sent === undefined) { missing.push(text(i)); continue; }
    latencies.push(at - sent);
    rows.push({ text: text(i), sent, native: native[text(i)], page: at });
  }
  writeFileSync(path.join(artifacts, 'phrase-page.json'), JSON.stringify(rows, null, 1));
  const warm = seen.slice(0, WARM_UP).map(([t, at]) => at - sentAt.get(t));
  console.log(`load: ${execFileSync('uptime', { encoding: 'utf8' }).trim()}`);
  console.log(`CPU of the app over the ${seconds.toFixed(0)} s of phrases: native process ${(cpuAfter.native - cpuBefore.native).toFixed(1)} s, `
    + `its web processes ${(cpuAfter.tree - cpuAfter.native - cpuBefore.tree + cpuBefore.native).toFixed(1)} s`);
  console.log(`page clock against Date.now(): ${ms(skewBefore)} before, ${ms(skewAfter)} after`);
  console.log(`warm-up (${WARM_UP} finals, not counted): ${warm.map((x) => x.toFixed(1)).join(', ')} ms`);
  if (latencies.length > 0) {
    const p99 = pct(latencies, 99);
    console.log(`phrase -> page final handler: p50 ${ms(pct(latencies, 50))}, p99 ${ms(p99)}, `
      + `min ${ms(Math.min(...latencies))}, max ${ms(Math.max(...latencies))} (n=${latencies.length}; target p99 < ${TARGET_P99} ms)`);
    ok = p99 < TARGET_P99 && missing.length === 0;
    const split = rows.filter((r) => r.native !== undefined);
    const part = (xs) => `p50 ${ms(pct(xs, 50))}, p99 ${ms(pct(xs, 99))}, max ${ms(Math.max(...xs))}`;
    console.log(`  of which stand-in -> native client (its clock in whole ms): ${part(split.map((r) => r.native - r.sent))}`);
    console.log(`  of which native client -> page final handler: ${part(split.map((r) => r.page - r.native))}`);
    console.log(`  over 10 ms: ${latencies.filter((x) => x >= 10).length} of ${latencies.length}`);
  }
  if (missing.length > 0) console.log(`${missing.length} phrases not paired (not sent or not at the page), e.g. "${missing[0]}"`);
} finally {
  for (const fn of cleanups.reverse()) await fn();
  clearKeyringSession();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
