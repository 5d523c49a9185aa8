// Benchmarks of the live session page in Chromium (run by bench/ui-live/run.sh):
//  1. appending one final to a transcript of 2,000 entries beside 200 answers: from the event's
//     delivery to the new bubble in the document (median, p95; targets 4 ms and 16 ms);
//  2. page heap after 100 screenshots of 1920×1080, and its ratio to the PNG bytes held.
// Final → first answer chunk shown is final-answer.bench.mjs.
import { startInterviewWorld } from './interview-stack.mjs'

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))]
}
const ms = (x) => `${x.toFixed(2)} ms`
const report = (name, xs) => console.log(`${name}: median ${ms(pct(xs, 50))}, p95 ${ms(pct(xs, 95))}, p99 ${ms(pct(xs, 99))} (n=${xs.length})`)

// Installed in the page: delivers a final and resolves with the time until its text is shown.
function installProbes() {
  let n = 0
  const final = (text) => ({ event: 'final', data: { timestamp: Date.now(), uuid: crypto.randomUUID(), text } })
  window.__finals = (count, prefix) => {
    for (let i = 0; i < count; i++) window.__emit(final(`${prefix} ${i}: what would you change in the design of this service?`))
  }
  window.__measureAppend = () =>
    new Promise((resolve) => {
      const text = `Appended question ${++n}`
      const list = document.querySelector('[data-testid="transcript-list"]')
      const t0 = performance.now()
      const mo = new MutationObserver(() => {
        // Rows are in order, and at the end the newest is the last one in the document.
        if (list.querySelector('[data-rows]')?.lastElementChild?.textContent?.includes(text)) {
          mo.disconnect()
          resolve(performance.now() - t0)
        }
      })
      mo.observe(list, { childList: true, subtree: true })
      window.__emit(final(text))
    })
}

const w = await startInterviewWorld()
try {
  const record = await w.signIn()
  const sessionId = await w.createSession(record)

  // A 1920×1080 PNG of about 1 MB base64: a noisy block (incompressible) on a plain screen.
  const maker = await w.page('/auth/step2')
  const screenshot = await maker.evaluate(() => {
    const c = document.createElement('canvas')
    c.width = 1920
    c.height = 1080
    const ctx = c.getContext('2d')
    ctx.fillStyle = '#1e1b4b'
    ctx.fillRect(0, 0, 1920, 1080)
    const block = ctx.createImageData(420, 420)
    for (let i = 0; i < block.data.length; i++) block.data[i] = (Math.random() * 256) | 0
    ctx.putImageData(block, 200, 200)
    return c.toDataURL('image/png').split(',')[1]
  })
  await maker.close()

  // 1 and 2: a stub socket, so answers come as fast as the page takes them.
  const page = await w.page(`/interviewee/${sessionId}`, { store: { userSession: record }, screenshot, stubSocket: true, fastCamera: true })
  await page.evaluate(installProbes)
  await page.getByRole('button', { name: 'Start' }).click()
  await page.getByRole('button', { name: 'Stop' }).waitFor()
  // The same append on a short transcript, to tell the list's size from the bubble's own cost.
  const short = []
  for (let i = 0; i < 60; i++) short.push(await page.evaluate(() => window.__measureAppend()))
  report('append one final (first 60 entries, no answers)', short.slice(10))
  await page.evaluate(() => window.__finals(1940, 'Question'))
  await page.evaluate(() => {
    const md = '**Answer.** A closure keeps the scope it was made in.\n\n- point one\n- point two\n\n```js\nconst add = (a) => (b) => a + b\n```'
    for (let i = 0; i < 200; i++) window.__inject({ message_type: 'AI', content_text: `${i}. ${md}` })
  })
  await page.waitForFunction(() => Number(document.querySelector('[data-testid="ai-message-list"] [data-rows]')?.dataset.rows) >= 200, null, { timeout: 60_000 })
  const shown = await page.evaluate(() => Number(document.querySelector('[data-testid="transcript-list"] [data-rows]').dataset.rows))
  console.log(`transcript entries shown: ${shown}, answers shown: 200`)
  if (shown !== 2000) throw new Error('the transcript should hold 2,000 entries')
  for (let i = 0; i < 10; i++) await page.evaluate(() => window.__measureAppend()) // warm-up
  const appends = []
  for (let i = 0; i < 200; i++) appends.push(await page.evaluate(() => window.__measureAppend()))
  report('append one final (2,000 entries + 200 answers)', appends)

  const cdp = await page.context().newCDPSession(page)
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage')
    return (await cdp.send('Runtime.getHeapUsage')).usedSize
  }
  const before = await heap()
  const camera = page.getByRole('button', { name: 'Take screenshot' })
  for (let i = 0; i < 100; i++) {
    await camera.click()
    await page.waitForFunction((n) => document.querySelector('[data-testid="shot-count"]')?.textContent === String(n), i + 1)
    await page.waitForFunction(() => document.querySelector('[aria-label="Take screenshot"]')?.dataset.look === 'none')
  }
  const after = await heap()
  const pngBytes = Buffer.from(screenshot, 'base64').length
  const raw = 100 * pngBytes
  console.log(
    `100 screenshots (${(screenshot.length / 1e6).toFixed(2)} MB base64, ${(pngBytes / 1e6).toFixed(2)} MB PNG each): ` +
      `JS heap ${(before / 1e6).toFixed(1)} → ${(after / 1e6).toFixed(1)} MB, growth ${((after - before) / 1e6).toFixed(1)} MB = ` +
      `${((after - before) / raw).toFixed(3)} × the ${(raw / 1e6).toFixed(0)} MB of PNG held (pictures live as blobs outside the JS heap)`,
  )
  await page.close()
} finally {
  await w.close()
}
