import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { artifacts, startInterviewWorld } from './interview-stack.mjs'

let w
let session
let png

before(async () => {
  w = await startInterviewWorld({ assistant: 'help' })
})
after(async () => {
  await w?.close()
})

const shot = (page, name) => page.screenshot({ path: join(artifacts, `${name}.png`) })
// The list's own count: rows out of sight are not in the document.
const answers = (page) => page.getByTestId('ai-message-list').locator('[data-rows]').evaluate((r) => Number(r.dataset.rows))

async function setupPage() {
  const page = await w.page('/contextualHelp/', { store: { userSession: session }, screenshot: png })
  await page.getByText('Upload Documents').waitFor({ timeout: 30_000 })
  return page
}

async function continueToSession(page) {
  await page.getByRole('button', { name: 'Continue' }).click()
  await page.waitForURL(/\/contextualHelp\/[^/]+$/, { timeout: 30_000 })
  await page.getByText('Audio Device').waitFor()
}

describe('contextual help', () => {
  let page

  it('a use-case description creates a session; Continue waits for one side', async () => {
    session = await w.signIn()
    // The screenshot the session will take is a real PNG: a picture of the sign-in page.
    const signInPage = await w.page('/auth/step2')
    await signInPage.getByLabel('Email').waitFor()
    png = (await signInPage.screenshot()).toString('base64')
    await signInPage.close()

    page = await setupPage()
    const proceed = page.getByRole('button', { name: 'Continue' })
    assert.equal(await proceed.isDisabled(), true)
    await page.getByPlaceholder('Provide any additional context that might be helpful...').fill('A quarterly review')
    assert.equal(await proceed.isDisabled(), true)
    await page.getByPlaceholder('Describe your use case or what you need help with...').fill('Help me answer questions in a budget meeting')
    assert.equal(await page.getByPlaceholder('Provide any additional context that might be helpful...').isDisabled(), true)
    await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Continue' && !b.disabled))
    assert.equal(await page.getByTestId('file-drag-field').getAttribute('aria-disabled'), 'true')
    await shot(page, 'help-setup')
    await continueToSession(page)
  })

  it('Start captures system audio; a typed question streams its answer', async () => {
    await page.getByRole('button', { name: 'Start' }).click()
    await page.getByTestId('status-answers').getByText('Live', { exact: true }).waitFor({ timeout: 10_000 })
    const start = (await page.evaluate(() => window.__calls)).find((c) => c.cmd.startsWith('start_'))
    assert.equal(start.cmd, 'start_audio_transcription')
    assert.deepEqual(await page.getByRole('tab').allTextContents(), ['ScreenShots', 'AI'])
    await page.getByLabel('Question').fill('What is EBITDA?')
    await page.getByLabel('Question').press('Enter')
    await page.getByTestId('ai-message-list').getByText(/EBITDA/).first().waitFor({ timeout: 20_000 })
    await page.waitForFunction(() => !document.querySelector('[aria-label="Answering"]'), null, { timeout: 20_000 })
  })

  it('a screenshot gets its vision answer and its analysis joins the transcript', async () => {
    const before = await answers(page)
    await page.getByRole('button', { name: 'Take screenshot' }).click()
    await page.getByTestId('transcript-list').locator('[data-testid="transcript-caption"]').first().waitFor({ timeout: 20_000 })
    await page.getByTestId('ai-message-list').getByText('Screenshot received').waitFor({ timeout: 20_000 })
    await page.waitForFunction(() => !document.querySelector('[aria-label="Answering"]'), null, { timeout: 20_000 })
    assert.equal(await answers(page), before + 1)
    await shot(page, 'help-session')
    await page.getByRole('button', { name: 'Stop' }).click()
    await page.close()
  })

  it('a document with context creates a session too, and its page works when opened afresh', async () => {
    page = await setupPage()
    const chooser = page.waitForEvent('filechooser')
    await page.getByText('Drag files here or click to browse').click()
    await (await chooser).setFiles({ name: 'agenda.final.md', mimeType: 'text/markdown', buffer: Buffer.from('# Budget review') })
    await page.getByText('agenda.final.md').waitFor()
    assert.equal(await page.getByPlaceholder('Describe your use case or what you need help with...').isDisabled(), true)
    await page.getByPlaceholder('Provide any additional context that might be helpful...').fill('Quarterly numbers')
    await continueToSession(page)
    const url = page.url()
    await page.close()

    // As after a restart: the route alone, nothing from the setup.
    page = await w.page(new URL(url).pathname, { store: { userSession: session } })
    await page.getByRole('button', { name: 'Start' }).click()
    await page.getByTestId('status-answers').getByText('Live', { exact: true }).waitFor({ timeout: 10_000 })
    await page.getByLabel('Question').fill('Summarise the agenda')
    await page.getByLabel('Question').press('Enter')
    await page.getByTestId('ai-message-list').getByText(/agenda/i).first().waitFor({ timeout: 20_000 })
    await page.close()
  })
})
