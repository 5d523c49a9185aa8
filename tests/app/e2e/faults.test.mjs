// A live interview under faults, by clicks and keys: the answer socket dropped again and again,
// reconnections refused until the page gives up, a frame that is not JSON, and a speech service
// that errors mid-turn, stalls and closes. Whatever happens, no question goes out twice, every
// final that arrives while the socket is open and error-free goes out exactly once (counted at the
// dev stack), nothing of the transcription reaches the page after Stop, the app answers a command
// within a second throughout, and no secret is written anywhere. Then the faults a user meets,
// one after another on one page: each shows in the window with what to do, one click recovers
// where the services are back, and capture and the speech connection never outlive the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { artifacts, startApp } from './driver.mjs';
import {
  clearKeyringSession, clickWhenClear, interviewService, interviewSocketLog, listRows, pageText as text, pressStart, railTo, saveScreen, sessionStatus, setUpInterview, signInByClicks, sleep, speechPort, startDevstack, startLink, startSpeechStandin, waitShowing as waitFor,
} from './harness.mjs';
import { scanForSecrets } from './secrets.mjs';

// A final arriving this close to a change of the socket's state may fall on either side of it.
const MARGIN_MS = 500;
// The page's reconnection steps.
const STEP_MS = 2000;

// Finals with distinct texts, one every `every` ms of audio, each after a hypothesis.
const phrases = (prefix, count, every = 1500, from = 1500) =>
  Array.from({ length: count }, (_, i) => [
    { at_ms: from + i * every - 600, hypothesis: `${prefix} question` },
    { at_ms: from + i * every, phrase: `${prefix} question ${i + 1}` },
  ]).flat();

function startScriptedStandin(t, dir, connections) {
  const script = path.join(dir, 'speech-script.json');
  writeFileSync(script, JSON.stringify({ connections }));
  return startSpeechStandin(t, ['--script', script]);
}

const hooks = async (body) => {
  const res = await fetch(`${interviewService}/__devstack/socket-hooks`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  assert.equal(res.status, 200);
  return res.json();
};

// What the session controls offer: "Stop" while any part of the session runs, else "Start".
const control = async (driver) =>
  (await driver.findElements(By.xpath('//button[normalize-space()="Stop"]'))).length > 0 ? 'Stop' : 'Start';
const waitForControl = (driver, label, ms, what) =>
  waitFor(driver, async () => (await control(driver)) === label, ms, `${what}: the button never read "${label}"`);
const waitForStatus = (driver, part, pattern, ms, what) =>
  waitFor(driver, async () => pattern.test(await sessionStatus(driver, part)), ms, `${what}: the ${part} status never matched ${pattern}`);
const answersLive = (driver, ms, what) => waitForStatus(driver, 'answers', /\bLive\b/, ms, what);
const sendEnabled = async (driver) => driver.findElement(By.xpath('//button[normalize-space()="Send"]')).isEnabled();
const transcript = (driver) =>
  driver.executeScript('return document.querySelector(\'[data-testid="transcript-list"]\').innerText');
const answers = (driver) =>
  driver.executeScript('return document.querySelector(\'[role="tabpanel"]\').innerText');

// Sign-in and a live interview's setup by clicks; answers on the session page, not yet started.
async function openLiveInterview(t, dir) {
  // The signed-in session lives in the test session's keyring; each test signs in afresh.
  clearKeyringSession();
  t.after(clearKeyringSession);
  const resume = path.join(dir, 'resume.md');
  writeFileSync(resume, '# Ada Example\n\nSoftware developer.\n');
  const driver = await startApp(t);
  await signInByClicks(driver);
  // Home settles first: its figures load and move the cards.
  await waitFor(driver, async () => /Total Tokens\s*100K/.test(await text(driver)), 30000, 'the home figures never showed');
  const tile = By.css('[role="group"][aria-label="Interviewee Sessions"]');
  await driver.wait(async () => /\d/.test(await (await driver.findElement(tile)).getText()), 20000);
  await clickWhenClear(driver, startLink('nterviewee'));
  const sessionId = await setUpInterview(driver, { resume });
  await installProbe(driver);
  return { driver, sessionId };
}

// In the page: every transcription event as it reaches the page, when "stop_transcription" was
// asked and answered, and a command every half second with the time its answer took.
function installProbe(driver) {
  return driver.executeScript(`
    const probe = window.__probe = { events: [], stops: [], calls: [], channel: null };
    const asked = new Map();
    addEventListener('kelvane:channel', (ev) => {
      let batch;
      try { batch = JSON.parse(ev.detail); } catch { return; }
      for (const item of Array.isArray(batch) ? batch : [batch]) {
        if (item && item.message && typeof item.message.event === 'string') {
          probe.events.push({ at: Date.now(), current: 'ref' + item.id === probe.channel, ...item.message });
        }
      }
    });
    addEventListener('kelvane:invoke', (ev) => {
      try {
        const m = JSON.parse(ev.detail);
        // The page listens on the channel of its latest start only.
        if (m.cmd.startsWith('start_')) probe.channel = 'ref' + String(m.args.onEvent).split(':')[1];
        if (m.cmd === 'stop_transcription') { const s = { asked: Date.now() }; probe.stops.push(s); asked.set(m.id, s); }
      } catch {}
    });
    addEventListener('kelvane:reply', (ev) => {
      try { const s = asked.get(JSON.parse(ev.detail).id); if (s) s.answered = Date.now(); } catch {}
    });
    let n = 0;
    setInterval(() => {
      const cmd = n++ % 2 ? 'read_settings' : 'default_mic';
      const call = { cmd, at: Date.now() };
      const t0 = performance.now();
      probe.calls.push(call);
      window.__KELVANE_BRIDGE__.invoke(cmd).then(
        () => { call.ms = performance.now() - t0; },
        (e) => { call.ms = performance.now() - t0; call.error = String(e); });
    }, 500);`);
}

const probe = (driver) => driver.executeScript('return window.__probe');
const finalsAtPage = async (driver) => (await probe(driver)).events.filter((e) => e.event === 'final' && e.current);

async function waitForQuestions(driver, sessionId, count, what, ms = 30000) {
  await waitFor(driver, async () => (await interviewSocketLog(sessionId)).filter((e) => e.text !== undefined).length >= count, ms, what);
}

// The app answered every command in time, and kept being asked (the page's own loop ran).
function assertResponsive(calls, until) {
  const done = calls.filter((c) => c.at < until - 2000);
  assert.ok(done.length > 10, `only ${done.length} liveness calls were made`);
  const late = done.filter((c) => c.ms === undefined || c.ms >= 1000 || c.error);
  assert.deepEqual(late.map((c) => `${c.cmd} at ${new Date(c.at).toISOString()}: ${c.error ?? (c.ms === undefined ? 'no answer' : `${Math.round(c.ms)} ms`)}`), [],
    'a command took a second or more, or never answered');
  const gaps = done.slice(1).map((c, i) => c.at - done[i].at);
  assert.ok(Math.max(...gaps) < 1500, `the page's loop stalled for ${Math.max(...gaps)} ms`);
  return `${done.length} commands, the slowest answered in ${Math.round(Math.max(...done.map((c) => c.ms)))} ms`;
}

// Every final that reached the page, held against what reached the service: sent at most once,
// and exactly once when it arrived inside an open socket's life and outside an error `held` span
// (away from the edges of either by the margin).
function assertFinalsSent(finals, log, held = []) {
  const questions = log.filter((e) => e.text !== undefined).map((e) => e.text);
  const twice = questions.filter((q, i) => questions.indexOf(q) !== i);
  assert.deepEqual(twice, [], 'a question was sent twice');
  const open = [];
  for (const e of log) {
    if (e.kind === 'opened') open.push({ from: e.at, to: Infinity, socket: e.socket });
    if (e.kind === 'closed') open.find((o) => o.socket === e.socket).to = e.at;
  }
  const near = (at, span) => Math.abs(at - span.from) < MARGIN_MS || Math.abs(at - span.to) < MARGIN_MS;
  const inside = (at, span) => at > span.from && at < span.to;
  const wrong = [];
  let expectedSent = 0;
  for (const f of finals) {
    const sent = questions.filter((q) => q === f.data.text).length;
    if ([...open, ...held].some((s) => near(f.at, s))) continue; // either way is right
    const due = open.some((s) => inside(f.at, s)) && !held.some((s) => inside(f.at, s)) ? 1 : 0;
    expectedSent += due;
    if (sent !== due) wrong.push(`"${f.data.text}" at ${new Date(f.at).toISOString()}: sent ${sent} times, due ${due}`);
  }
  assert.deepEqual(wrong, [], 'finals were not sent as the socket\'s state says');
  return expectedSent;
}

// Stop: the socket closes, the run ends, and from the stop's answer on nothing more arrives.
async function stopAndCheckSilence(driver) {
  await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
  await waitForControl(driver, 'Start', 10000, 'Stop did not end the session');
  await waitFor(driver, async () => (await probe(driver)).stops.at(-1)?.answered !== undefined, 10000, 'stop_transcription never answered');
  const shown = await transcript(driver);
  await sleep(4000); // more than two phrases' time of the script
  const { events, stops } = await probe(driver);
  const late = events.filter((e) => e.at >= stops.at(-1).answered);
  assert.deepEqual(late, [], 'transcription events reached the page after Stop');
  assert.equal(await transcript(driver), shown, 'the transcript grew after Stop');
}

test('the answer socket dropped, refused and fed invalid JSON: the page recovers as it should', async (t) => {
  mkdirSync(artifacts, { recursive: true });
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-faults-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  t.after(() => hooks({ refuseNextConnections: 0, invalidJsonOnNextMessage: false, dropOnNextMessage: false }).catch(() => {}));
  await startDevstack(t);
  // A new speech connection (Start pressed again) speaks other words, so each text stays unique.
  await startScriptedStandin(t, dir, ['alpha', 'bravo', 'charlie'].map((p) => ({ steps: phrases(p, 400) })));
  const { driver, sessionId } = await openLiveInterview(t, dir);

  await pressStart(driver, sessionId);
  await waitForQuestions(driver, sessionId, 2, 'spoken finals never reached the service');
  await waitFor(driver, async () => /Answer to:\*{0,2} ?alpha question/i.test(await answers(driver)), 20000, 'no answer to a spoken question');

  // Recovered for real: spoken questions go out on the newest socket. Two, and a pause after
  // them, so that one falls clear of the socket's opening and its coming drop.
  const carriesQuestions = async (what) => {
    const log = await interviewSocketLog(sessionId);
    const newest = log.findLast((e) => e.kind === 'opened').socket;
    await waitFor(driver, async () => (await interviewSocketLog(sessionId)).filter((e) => e.socket === newest && e.text !== undefined).length >= 2,
      15000, `${what}: spoken questions did not go out on the new socket`);
    await sleep(MARGIN_MS + 100);
  };
  const opensAfter = async (at) => (await interviewSocketLog(sessionId)).filter((e) => e.kind === 'opened' && e.at > at);
  const lastAt = async () => (await interviewSocketLog(sessionId)).at(-1)?.at ?? Date.now();

  await t.test('dropped three times in a row: each time back after one step, the count starting again', async () => {
    for (let i = 0; i < 3; i++) {
      const before = Date.now();
      // The first drop takes a question with it, which must not go out again on the next socket.
      if (i === 0) await hooks({ dropOnNextMessage: true });
      else assert.equal((await hooks({ dropOpenSockets: true })).openSockets, 1);
      await waitFor(driver, async () => (await opensAfter(before)).length === 1, 15000, `no reconnection after drop ${i + 1}`);
      const log = await interviewSocketLog(sessionId);
      const closed = log.findLast((e) => e.kind === 'closed' && e.at >= before);
      const reopened = (await opensAfter(before))[0];
      assert.equal(closed.code, 1006);
      const gap = reopened.at - closed.at;
      assert.ok(gap >= STEP_MS - 100 && gap < 2 * STEP_MS, `drop ${i + 1}: reconnected after ${gap} ms`);
      await answersLive(driver, 5000, `after drop ${i + 1}`);
      await carriesQuestions(`after drop ${i + 1}`);
      if (i === 0) {
        const lost = log.findLast((e) => e.socket === closed.socket && e.text !== undefined);
        assert.ok(lost && lost.at >= before, 'the drop was not set off by a question');
        const again = (await interviewSocketLog(sessionId)).filter((e) => e.text === lost.text);
        assert.equal(again.length, 1, `"${lost.text}", lost with its socket, went out again`);
      }
    }
  });

  await t.test('reconnections refused twice: attempts after 2, 4 and 6 s, the third one opens', async () => {
    await hooks({ refuseNextConnections: 2 });
    const before = Date.now();
    await hooks({ dropOpenSockets: true });
    await waitForStatus(driver, 'answers', /Reconnecting \(1\/3\)/, 3000, 'the drop');
    assert.equal(await control(driver), 'Stop', 'the transcription still runs: the session as a whole does');
    assert.equal(await sendEnabled(driver), false, '"Send" stays enabled without a socket');
    await waitFor(driver, async () => (await opensAfter(before)).length === 1, 25000, 'the third attempt did not open');
    const log = (await interviewSocketLog(sessionId)).filter((e) => e.at >= before);
    const dropped = log.find((e) => e.kind === 'closed');
    const attempts = log.filter((e) => e.kind === 'refused' || e.kind === 'opened').map((e) => e.at - dropped.at);
    assert.equal(attempts.length, 3);
    [1, 3, 6].forEach((steps, i) => assert.ok(attempts[i] >= steps * STEP_MS - 100 && attempts[i] < steps * STEP_MS + 1500,
      `attempt ${i + 1} came ${attempts[i]} ms after the drop, not ${steps * STEP_MS}`));
    await answersLive(driver, 5000, 'after the refused attempts');
    assert.equal(await sendEnabled(driver), true);
    await carriesQuestions('after the refused attempts');
  });

  await t.test('every attempt refused: three, then none; Reconnect opens again and a later drop counts from one', async () => {
    await hooks({ refuseNextConnections: 3 });
    const before = Date.now();
    await hooks({ dropOpenSockets: true });
    await waitFor(driver, async () => (await interviewSocketLog(sessionId)).filter((e) => e.kind === 'refused' && e.at >= before).length === 3,
      25000, 'three attempts were not made');
    // The next step would be 8 s: nothing comes, and the window stays stopped.
    const third = await lastAt();
    await sleep(4 * STEP_MS + 1500);
    const after = (await interviewSocketLog(sessionId)).filter((e) => e.at > third);
    assert.deepEqual(after.map((e) => e.kind), [], 'an attempt followed the third refusal');
    assert.match(await sessionStatus(driver, 'answers'), /Lost the answer service after three attempts to reconnect\..*press Reconnect/s);
    assert.equal(await control(driver), 'Stop', 'the transcription still runs');
    assert.equal(await sendEnabled(driver), false);
    const shownAt = (await finalsAtPage(driver)).length;
    await waitFor(driver, async () => (await finalsAtPage(driver)).length > shownAt, 10000, 'the transcription did not go on without the socket');
    await saveScreen(path.join(artifacts, 'faults-gave-up.png'));

    // The user reconnects the answers: the socket opens, and the count of attempts starts over.
    const restart = Date.now();
    await driver.findElement(By.xpath('//button[normalize-space()="Reconnect"]')).click();
    await answersLive(driver, 15000, 'Reconnect after giving up');
    await waitFor(driver, async () => (await opensAfter(restart)).length === 1, 5000, 'Reconnect opened no socket');
    await carriesQuestions('after Reconnect');
    const before2 = Date.now();
    await hooks({ dropOpenSockets: true });
    await waitFor(driver, async () => (await opensAfter(before2)).length === 1, 15000, 'no reconnection after the recovery');
    const log = (await interviewSocketLog(sessionId)).filter((e) => e.at >= before2);
    const gap = log.find((e) => e.kind === 'opened').at - log.find((e) => e.kind === 'closed').at;
    assert.ok(gap >= STEP_MS - 100 && gap < 2 * STEP_MS, `reconnected ${gap} ms after the drop that followed the recovery`);
    await answersLive(driver, 5000, 'after the last drop');
    await carriesQuestions('after the last drop');
  });

  const held = [];
  await t.test('a frame that is not JSON holds spoken questions back until a typed one goes out', async () => {
    await hooks({ invalidJsonOnNextMessage: true });
    const before = Date.now();
    await waitForQuestions(driver, sessionId, (await interviewSocketLog(sessionId)).filter((e) => e.text !== undefined).length + 1, 'no question after the hook');
    const bad = (await interviewSocketLog(sessionId)).find((e) => e.text !== undefined && e.at >= before);
    const heldFrom = (await finalsAtPage(driver)).length;
    await waitFor(driver, async () => (await finalsAtPage(driver)).length >= heldFrom + 3, 15000, 'no finals while the error is held');
    assert.equal((await interviewSocketLog(sessionId)).filter((e) => e.text !== undefined && e.at > bad.at).length, 0,
      'a spoken question went out while the parse error was held');
    assert.equal(await control(driver), 'Stop', 'the socket itself stays open');
    assert.match(await sessionStatus(driver, 'answers'), /sent a reply that could not be read\. Spoken questions wait until you send one by hand/);

    // A typed question, Enter released in the input: it goes out, shows in the transcript and
    // is answered; the spoken ones go out again after it.
    const input = await driver.findElement(By.css('input[aria-label="Question"]'));
    await input.sendKeys('What is your greatest strength', Key.ENTER);
    await waitFor(driver, async () => (await input.getAttribute('value')) === '', 5000, 'the typed question stayed in the input');
    const typed = (await interviewSocketLog(sessionId)).find((e) => e.text === 'What is your greatest strength');
    assert.ok(typed, 'the typed question did not reach the service');
    held.push({ from: bad.at, to: typed.at });
    await waitFor(driver, async () => (await transcript(driver)).includes('What is your greatest strength'), 5000, 'the typed question is not in the transcript');
    await waitFor(driver, async () => /Answer to:\*{0,2} ?What is your greatest strength/i.test(await answers(driver)), 15000, 'the typed question got no answer');
    await waitFor(driver, async () => (await interviewSocketLog(sessionId)).some((e) => e.text !== undefined && e.at > typed.at && e.text !== typed.text),
      10000, 'spoken questions did not go out again after the typed one');
  });

  await t.test('Stop ends it: nothing of the transcription reaches the page afterwards', () => stopAndCheckSilence(driver));

  const finals = await finalsAtPage(driver);
  const log = await interviewSocketLog(sessionId);
  // Shown in the transcript, sent or not.
  const shown = (await listRows(driver, 'transcript-list')).join('\n');
  assert.deepEqual(finals.map((f) => f.data.text).filter((x) => !shown.includes(x)), [], 'finals missing from the transcript');
  // For a failure's reader: what reached the page and what reached the service, in time.
  writeFileSync(path.join(artifacts, 'faults-socket.json'), JSON.stringify({ finals, log, held }, null, 1));
  const due = assertFinalsSent(finals, log, held);
  t.diagnostic(`${finals.length} finals at the page, ${due} due and sent once, ${log.filter((e) => e.kind === 'opened').length} sockets`);
  assert.ok(due > 5);
  t.diagnostic(assertResponsive((await probe(driver)).calls, Date.now()));
  await saveScreen(path.join(artifacts, 'faults-socket-after.png'));
  await scanForSecrets(t, driver);
});

test('the speech service errors mid-turn, stalls and closes: transcription comes back each time', async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-faults-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  await startDevstack(t);
  await startScriptedStandin(t, dir, [
    // An error in the middle of a turn, after a hypothesis and before its phrase.
    { steps: [{ at_ms: 1500, phrase: 'alpha one' }, { at_ms: 3000, phrase: 'alpha two' },
      { at_ms: 3800, hypothesis: 'alpha thr' }, { at_ms: 4200, status: 'Error' }] },
    // Silence from the service while audio still flows, then it closes.
    { steps: [{ at_ms: 1500, phrase: 'bravo one' }, { at_ms: 2200, hypothesis: 'bravo tw' }, { at_ms: 2500, stall: true },
      { at_ms: 3500, phrase: 'bravo lost' }, { at_ms: 7000, close: 1011, reason: 'stalled' }] },
    { steps: phrases('charlie', 400) },
  ]);
  const { driver, sessionId } = await openLiveInterview(t, dir);
  await pressStart(driver, sessionId);

  await waitFor(driver, async () => (await finalsAtPage(driver)).filter((f) => f.data.text.startsWith('charlie')).length >= 3,
    60000, 'transcription did not come back after the error, the stall and the close');
  await waitFor(driver, async () => (await transcript(driver)).includes('charlie question 3'), 5000, 'the transcript does not show the new session');

  const { events } = await probe(driver);
  const said = events.filter((e) => e.event === 'final').map((e) => e.data.text);
  assert.deepEqual(said.slice(0, 4), ['alpha one', 'alpha two', 'bravo one', 'charlie question 1']);
  assert.ok(!said.includes('bravo lost'), 'a phrase of the stalled session arrived');
  const between = (a, b) => events.slice(events.findIndex((e) => e.data?.text === a), events.findIndex((e) => e.data?.text === b));
  assert.equal(between('alpha two', 'bravo one').filter((e) => e.event === 'error').length, 1, 'one error event for the failed turn');
  assert.equal(between('bravo one', 'charlie question 1').filter((e) => e.event === 'final').length, 1);
  assert.equal(await control(driver), 'Stop', 'the speech faults touched the answer socket');

  await waitFor(driver, async () => /Answer to:\*{0,2} ?charlie question 3/i.test(await answers(driver)), 15000, 'no answer after the speech came back');

  await stopAndCheckSilence(driver);
  const finals = await finalsAtPage(driver);
  const due = assertFinalsSent(finals, await interviewSocketLog(sessionId));
  assert.ok(due >= finals.length - 2, `only ${due} of ${finals.length} finals were due`);
  t.diagnostic(assertResponsive((await probe(driver)).calls, Date.now()));
  await scanForSecrets(t, driver);
});

// Counted from outside the app: the recording streams of PulseAudio's clients (the virtual
// microphone's own module records its feed without one), and the TCP connections to the speech
// service.
const captures = () => execFileSync('pactl', ['list', 'short', 'source-outputs'], { encoding: 'utf8' })
  .trim().split('\n').filter((line) => line && line.split('\t')[2] !== '-').length;
const speechSockets = () =>
  execFileSync('ss', ['-Htn', 'state', 'established', `( dport = :${speechPort} )`], { encoding: 'utf8' }).trim().split('\n').filter(Boolean).length;

// The page is gone (or the run ended): capture and the speech connection close within a second.
async function closedWithin(what, ms = 1000) {
  const from = Date.now();
  while (captures() > 0 || speechSockets() > 0) {
    if (Date.now() - from > ms) assert.fail(`${what}: ${captures()} capture stream(s) and ${speechSockets()} speech connection(s) still open after ${ms} ms`);
    await sleep(50);
  }
  return Date.now() - from;
}
const running = (driver, what) =>
  waitFor(driver, async () => captures() === 1 && speechSockets() === 1, 15000, `${what}: capture and the speech connection never opened`);
const click = (driver, label) => clickWhenClear(driver, By.xpath(`//button[normalize-space()="${label}"]`));

test('faults a user meets: shown with what to do, recovered by clicks on the same page, nothing left running', async (t) => {
  mkdirSync(artifacts, { recursive: true });
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvane-faults-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const stack = await startDevstack(t);
  const { driver, sessionId } = await openLiveInterview(t, dir);
  const timings = [];

  await t.test('speech service absent at Start: the window names it; the answers work; one click restarts transcription', async () => {
    await pressStart(driver, sessionId);
    await waitForStatus(driver, 'transcription', /Could not reach the speech service\. Check that the speech service is running/, 20000, 'Start without a speech service');
    assert.equal(await control(driver), 'Stop', 'the answers still run');
    assert.match(await sessionStatus(driver, 'device'), /Capturing from: \S/);
    assert.equal(captures(), 0, 'a capture runs without a speech connection');
    await startScriptedStandin(t, dir, [
      { steps: [{ at_ms: 1500, phrase: 'alpha one' }, { at_ms: 2500, close: 1007, reason: 'Incorrect message format.' }] },
      { steps: phrases('bravo', 400) },
    ]);
    await click(driver, 'Restart transcription');
    await waitFor(driver, async () => (await transcript(driver)).includes('alpha one'), 15000, 'no transcript after Restart transcription');
  });

  await t.test('the speech service closes with 1007: the run ends at once and says why; capture is closed; one click restarts', async () => {
    await waitForStatus(driver, 'transcription', /refused the audio \(.*Incorrect message format\. websocket error code: 1007\)/, 10000, 'the 1007 close');
    timings.push(`1007: closed in ${await closedWithin('after the 1007 close')} ms`);
    await sleep(2500); // a retry would have connected and spoken by now
    assert.equal(speechSockets(), 0, 'the run reconnected after a permanent close');
    assert.ok(!(await transcript(driver)).includes('bravo'), 'a second session followed the permanent close');
    await click(driver, 'Restart transcription');
    await waitFor(driver, async () => (await transcript(driver)).includes('bravo question 2'), 15000, 'no transcript after the restart');
    await waitForQuestions(driver, sessionId, 2, 'spoken questions did not reach the service');
  });

  await t.test('services ended and restarted: the answers show each step; Reconnect brings them back on the same page', async () => {
    await stack.end();
    await waitForStatus(driver, 'answers', /Reconnecting \(1\/3\)/, 5000, 'the services ended');
    assert.equal(await control(driver), 'Stop', 'the transcription still runs');
    await waitForStatus(driver, 'answers', /Lost the answer service after three attempts to reconnect\..*press Reconnect/s, 20000, 'the answers never gave up');
    const heard = await transcript(driver);
    await waitFor(driver, async () => (await transcript(driver)) !== heard, 5000, 'the transcription stopped with the answers');
    await stack.restart();
    await click(driver, 'Reconnect');
    await answersLive(driver, 20000, 'Reconnect after the restart');
    // The restarted service has a fresh log: spoken questions reach it on the new socket.
    await waitForQuestions(driver, sessionId, 2, 'spoken questions did not reach the restarted service');
    await saveScreen(path.join(artifacts, 'faults-restarted.png'));
  });

  await t.test('leaving by reload: capture and speech connection closed within a second; Start again on the page', async () => {
    await running(driver, 'before the reload');
    await driver.navigate().refresh();
    timings.push(`reload: closed in ${await closedWithin('after the reload')} ms`);
    await installProbe(driver);
    await pressStart(driver, sessionId);
    await running(driver, 'Start after the reload');
    await waitForStatus(driver, 'transcription', /Listening/, 10000, 'Start after the reload');
  });

  await t.test('leaving by the rail: capture and speech connection closed within a second', async () => {
    await railTo(driver, 'Home');
    timings.push(`rail: closed in ${await closedWithin('after leaving by the rail')} ms`);
  });

  await t.test('signed out mid-session (a refused token renewal): the window goes, and the run with it', async () => {
    await driver.navigate().back();
    await pressStart(driver, sessionId);
    await running(driver, 'Start after going back');
    // The app's own sign-out when a token renewal is refused: straight to the sign-in window.
    const main = await driver.getWindowHandle();
    await driver.executeScript('window.__KELVANE_BRIDGE__.invoke("go_to_auth")').catch(() => {});
    timings.push(`sign-out: closed in ${await closedWithin('after signing out')} ms`);
    let handles = [];
    await driver.wait(async () => {
      handles = await driver.getAllWindowHandles();
      return handles.length === 1 && handles[0] !== main;
    }, 20000, 'the sign-in window did not come');
    await driver.switchTo().window(handles[0]);
  });

  // No scan for secrets here: the restarted dev stack no longer lists the tokens it issued before
  // (the tests above scan the same pages and logs).
  t.diagnostic(timings.join(', '));
});
