// Final → first answer chunk shown, over 200 phrases, against the dev stack's answer socket with
// its delay hook at 0 (run by bench/ui-answer/run.sh). Each phrase is a final transcription event
// delivered on the page's transcription channel; the stand-in still pauses 30 ms before each of
// its frames ("ai_start", then the first chunk), so the whole time holds about 60 ms of it.
// The page's own share (target < 5 ms) is what the page adds on both sides of the socket:
// final delivered → question frame sent, plus first chunk frame arriving → chunk in the document.
import { startInterviewWorld } from './interview-stack.mjs'

const PHRASES = 200
const WARM_UP = 10

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)]
}
const ms = (x) => `${x.toFixed(2)} ms`
const report = (name, xs) => console.log(`${name}: p50 ${ms(pct(xs, 50))}, p99 ${ms(pct(xs, 99))}, max ${ms(Math.max(...xs))} (n=${xs.length})`)

// Installed in the page: delivers one final and resolves with its time stamps.
function installProbe() {
  const sentAt = []
  const send = WebSocket.prototype.send
  WebSocket.prototype.send = function (data) {
    sentAt.push(performance.now())
    return send.call(this, data)
  }
  window.__measureAnswer = (question) =>
    new Promise((resolve) => {
      const list = document.querySelector('[data-testid="ai-message-list"]')
      // The answer being streamed is the row after the finished ones.
      const streaming = `[data-index="${list.querySelector('[data-rows]')?.dataset.rows ?? 0}"]`
      const framesBefore = window.__frameAt.length
      const sendsBefore = sentAt.length
      const mo = new MutationObserver(() => {
        if (!list.querySelector(streaming)) return
        const shown = performance.now()
        mo.disconnect()
        // Frames: "ai_start", then the first chunk.
        const chunk = window.__frameAt[framesBefore + 1] ?? window.__frameAt.at(-1)
        const sent = sentAt[sendsBefore]
        requestAnimationFrame(() => {
          const frame = performance.now()
          resolve({ total: shown - t0, toSend: sent - t0, toShow: shown - chunk, nextFrame: frame - t0 })
        })
      })
      mo.observe(list, { childList: true, subtree: true, characterData: true })
      const t0 = performance.now()
      window.__emit({ event: 'final', data: { timestamp: Date.now(), uuid: crypto.randomUUID(), text: question } })
    })
}

const w = await startInterviewWorld()
try {
  const record = await w.signIn()
  const sessionId = await w.createSession(record)
  await w.socketHooks({ delayMs: 0 })
  const page = await w.page(`/interviewee/${sessionId}`, { store: { userSession: record } })
  await page.evaluate(installProbe)
  await page.getByRole('button', { name: 'Start' }).click()
  await page.getByRole('button', { name: 'Stop' }).waitFor()
  await page.waitForFunction(() => window.__frameAt !== undefined)
  const rows = []
  for (let i = 0; i < WARM_UP + PHRASES; i++) {
    const r = await page.evaluate((q) => window.__measureAnswer(q), `Phrase ${i}: how would you shard this table?`)
    if (i >= WARM_UP) rows.push(r)
    // The next final is sent only once this answer has ended, as in a real conversation.
    await page.waitForFunction(() => !document.querySelector('[aria-label="Answering"]'), null, { timeout: 20_000 })
  }
  report('final → first chunk in the document (dev stack, two 30 ms frame pauses included)', rows.map((r) => r.total))
  report('final → next frame after the first chunk', rows.map((r) => r.nextFrame))
  report("the page's share: final → question sent + first chunk frame → in the document", rows.map((r) => r.toSend + r.toShow))
  report('  final → question sent', rows.map((r) => r.toSend))
  report('  first chunk frame → in the document', rows.map((r) => r.toShow))
  await page.close()
} finally {
  await w.close()
}
