import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { artifacts, startInterviewWorld } from './interview-stack.mjs'

let w
let session

before(async () => {
  w = await startInterviewWorld()
})
after(async () => {
  await w?.close()
})

const shot = (page, name) => page.screenshot({ path: join(artifacts, `${name}.png`) })
const emit = (page, message) => page.evaluate((m) => window.__emit(m), message)
const final = (text) => ({ event: 'final', data: { timestamp: Date.now(), uuid: '8c0f8a52-7a1e-4e0c-9a57-0d1c2b3a4f5e', text } })
const sockets = (page) => page.evaluate(() => window.__sockets)
// A list's own count: rows out of sight are not in the document.
const rowCount = (page, list) => page.getByTestId(list).locator('[data-rows]').evaluate((r) => Number(r.dataset.rows))
const atEnd = (page, list) =>
  page.waitForFunction((id) => {
    const l = document.querySelector(`[data-testid="${id}"]`)
    return l.scrollHeight - l.scrollTop - l.clientHeight < 2
  }, list)

// The service reads the résumé's text, so the upload is a real (if minimal) PDF.
const onePagePdf = (line) => {
  const text = `BT /F1 12 Tf 72 720 Td (${line}) Tj ET`
  return Buffer.from([
    '%PDF-1.4',
    '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj',
    '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj',
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj',
    `4 0 obj << /Length ${text.length} >> stream\n${text}\nendstream endobj`,
    '5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj',
    'trailer << /Root 1 0 R >>',
    '%%EOF',
  ].join('\n'), 'latin1')
}

describe('interview', () => {
  let page

  it('sign-in, then the setup with a résumé opens the session page', async () => {
    session = await w.signIn()
    // The main window's own page reads the stored session; the screenshot it will take is a
    // real PNG (a picture of the sign-in page is as good as any).
    const signInPage = await w.page('/auth/step2')
    await signInPage.getByLabel('Email').waitFor()
    const png = (await signInPage.screenshot()).toString('base64')
    await signInPage.close()
    page = await w.page('/interviewee/', { store: { userSession: session }, screenshot: png })
    await page.getByText('Interview Type').waitFor({ timeout: 30_000 })
    const chooser = page.waitForEvent('filechooser')
    await page.getByText('Drag files here or click to browse').click()
    await (await chooser).setFiles({ name: 'cv.final.pdf', mimeType: 'application/pdf', buffer: onePagePdf('Ada Example, backend engineer') })
    await page.getByText('cv.final.pdf').waitFor()
    await page.getByPlaceholder('Developer, Designer...').fill('Backend Engineer')
    await page.getByLabel('Primary Coding Language').fill('python')
    await page.keyboard.press('Enter')
    await shot(page, 'interview-setup')
    await page.getByRole('button', { name: 'Continue' }).click()
    await page.waitForURL(/\/interviewee\/[^/]+$/, { timeout: 30_000 })
    await page.getByText('Audio Device').waitFor()
  })

  it('Start: transcription events show, a final is asked and its answer streams into the AI tab', async () => {
    await page.getByRole('button', { name: 'Start' }).click()
    await page.getByTestId('status-answers').getByText('Live', { exact: true }).waitFor({ timeout: 10_000 })
    const start = (await page.evaluate(() => window.__calls)).find((c) => c.cmd === 'start_audio_transcription')
    assert.deepEqual(Object.keys(start.args), ['onEvent'])

    await emit(page, { event: 'intrim', data: { uuid: 'u', text: 'can you write a function' } })
    await page.getByText('can you write a function').waitFor()
    await emit(page, final('Can you write a function that reverses a string in code?'))
    const list = page.getByTestId('transcript-list')
    await list.getByText('Can you write a function that reverses a string in code?').waitFor()
    assert.equal(await list.getByText('can you write a function', { exact: true }).count(), 0)

    const answers = page.getByTestId('ai-message-list')
    await answers.getByText(/reverses a string/).first().waitFor({ timeout: 20_000 })
    await page.waitForFunction(() => !document.querySelector('[aria-label="Answering"]'), null, { timeout: 20_000 })
    await shot(page, 'interview-session-answer')
  })

  it('the camera sends the screen; the analysis joins the transcript and the shot its tab', async () => {
    const before = await page.getByTestId('transcript-list').locator('[data-testid="transcript-caption"]').count()
    await page.getByRole('button', { name: 'Take screenshot' }).click()
    await page.waitForFunction(
      (n) => document.querySelectorAll('[data-testid="transcript-list"] [data-testid="transcript-caption"]').length > n,
      before,
      { timeout: 20_000 },
    )
    assert.equal(await page.getByTestId('shot-count').textContent(), '1')
    await page.getByRole('tab', { name: /ScreenShots/ }).click()
    await page.getByAltText('Screenshot').waitFor()
    await shot(page, 'interview-session-screenshot')
    await page.getByRole('tab', { name: /AI/ }).click()
  })

  it('a dropped socket is opened again and questions flow once more', async () => {
    await w.socketHooks({ dropOnNextMessage: true })
    const made = await sockets(page)
    await page.getByLabel('Question').fill('What is a closure?')
    await page.getByLabel('Question').press('Enter')
    await page.getByTestId('status-answers').getByText('Reconnecting (1/3)…').waitFor({ timeout: 5_000 })
    await page.getByTestId('status-answers').getByText('Live', { exact: true }).waitFor({ timeout: 10_000 })
    assert.equal(await sockets(page), made + 1)
    await page.getByLabel('Question').fill('What is a closure, again?')
    await page.getByLabel('Question').press('Enter')
    await page.getByTestId('ai-message-list').getByText(/closure, again/).first().waitFor({ timeout: 20_000 })
  })

  it('after invalid JSON the next final is shown but not sent', async () => {
    const answers = () => rowCount(page, 'ai-message-list')
    await w.socketHooks({ invalidJsonOnNextMessage: true })
    await page.getByLabel('Question').fill('Tell me about yourself')
    await page.getByLabel('Question').press('Enter')
    await page.getByTestId('ai-message-list').getByText(/Tell me about yourself/).first().waitFor({ timeout: 20_000 })
    await page.waitForFunction(() => !document.querySelector('[aria-label="Answering"]'), null, { timeout: 20_000 })
    const count = await answers()
    await emit(page, final('This one is held back'))
    await page.getByTestId('transcript-list').getByText('This one is held back').waitFor()
    await page.waitForTimeout(1500)
    assert.equal(await answers(), count)
  })

  it('the lists open at their newest row and follow it, until the user scrolls up', async () => {
    const line = (n) => ({ event: 'final', data: { timestamp: Date.now(), uuid: `follow-${n}`, text: `Follow line ${n}` } })
    for (let n = 1; n <= 30; n++) await emit(page, line(n))
    const transcript = page.getByTestId('transcript-list')
    await transcript.getByText('Follow line 30', { exact: true }).waitFor()
    await atEnd(page, 'transcript-list')
    assert.ok((await transcript.locator('[data-index]').count()) < 30, 'rows out of sight are left out of the document')

    await page.getByRole('tab', { name: /ScreenShots/ }).click()
    await page.getByRole('tab', { name: /AI/ }).click()
    await atEnd(page, 'ai-message-list')

    await transcript.hover()
    await page.mouse.wheel(0, -300)
    await page.waitForTimeout(500) // the wheel's smooth scroll
    const top = await transcript.evaluate((l) => l.scrollTop)
    const rows = await rowCount(page, 'transcript-list')
    await emit(page, line(31))
    await page.waitForFunction((n) => Number(document.querySelector('[data-testid="transcript-list"] [data-rows]').dataset.rows) > n, rows)
    await page.waitForTimeout(300)
    assert.equal(await transcript.evaluate((l) => l.scrollTop), top)
    await shot(page, 'interview-session-scrolled-up')
  })

  it('refused reconnections stop after three attempts', async () => {
    await w.socketHooks({ refuseNextConnections: 3, dropOpenSockets: true })
    const made = await sockets(page)
    await page.getByTestId('status-answers').getByText('Reconnecting (1/3)…').waitFor({ timeout: 5_000 })
    await page.waitForFunction((n) => window.__sockets === n + 3, made, { timeout: 20_000 })
    await page.waitForTimeout(8_000)
    assert.equal(await sockets(page), made + 3)
    // The answers say they are lost and offer Reconnect; the transcription runs on.
    await page.getByTestId('status-answers').getByText(/Lost the answer service after three attempts/).waitFor()
    assert.equal(await page.getByRole('button', { name: 'Reconnect' }).count(), 1)
    assert.equal(await page.getByRole('button', { name: 'Stop' }).count(), 1)
    await page.close()
  })

})
