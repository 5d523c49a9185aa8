import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { artifacts, startInterviewWorld } from './interview-stack.mjs'
import { codeAnswer, startCodeService } from './code-stack.mjs'

let w
let code

before(async () => {
  w = await startInterviewWorld()
  code = await startCodeService(w.server.origin)
})
after(async () => {
  await w?.close()
  await code?.stop()
})

const shot = (page, name) => page.screenshot({ path: join(artifacts, `${name}.png`) })
const inject = (page, text) => page.evaluate((frame) => window.__inject(frame), codeAnswer(text))
// The editor draws spaces as no-break spaces.
const editorText = (page) => page.evaluate(() => document.querySelector('.monaco-editor .view-lines')?.textContent.replace(/\u00a0/g, ' ') ?? '')
const editorShows = (page, text) =>
  page.waitForFunction((t) => document.querySelector('.monaco-editor .view-lines')?.textContent.replace(/\u00a0/g, ' ').includes(t), text, { timeout: 30_000 })

async function pickLanguage(page, name) {
  await page.getByLabel('Run language').fill(name)
  await page.keyboard.press('Enter')
}

describe('generated code panel', () => {
  let page

  it('answers from the session show in the editor and run on the code service', async () => {
    const record = await w.signIn()
    const sessionId = await w.createSession(record)
    page = await w.page(`/interviewee/${sessionId}`, { store: { userSession: record }, stubSocket: true })
    await page.getByRole('button', { name: 'Start' }).click()
    await page.getByTestId('status-answers').getByText('Live', { exact: true }).waitFor({ timeout: 10_000 })

    await page.getByRole('tab', { name: 'Code' }).click()
    await page.getByTestId('code-empty').getByText('No code yet').waitFor()

    await inject(page, 'A Python answer:\n```python\nimport sys\nprint("py", sys.version_info[0] * 14)\n```\nIt prints 42.')
    await page.locator('.monaco-editor').waitFor({ timeout: 30_000 })
    await editorShows(page, 'print("py"')
    assert.doesNotMatch(await editorText(page), /A Python answer|```/)
    await pickLanguage(page, 'Python (3')
    await shot(page, 'code-panel-editor')
    await page.getByRole('button', { name: 'Execute' }).click()
    const output = page.getByTestId('execution-output')
    await output.getByText('py 42').waitFor({ timeout: 30_000 })
    await shot(page, 'code-panel-python-output')

    // A newer answer is followed; the editor view is chosen again with the toggle.
    await inject(page, '```javascript\nconsole.log("js", 6 * 7)\n```')
    await page.getByRole('button', { name: 'Editor' }).click()
    await editorShows(page, 'console.log("js"')
    await pickLanguage(page, 'JavaScript')
    await page.getByRole('button', { name: 'Execute' }).click()
    await output.getByText('js 42').waitFor({ timeout: 30_000 })

    // Previous shows the Python answer again, with its own run's output.
    await page.getByRole('button', { name: 'Previous code' }).click()
    await page.getByRole('button', { name: 'Editor' }).click()
    await editorShows(page, 'print("py"')
  })

  it('a refused run shows the status and message in red, and Execute works again', async () => {
    await page.getByRole('button', { name: 'Next code' }).click()
    await code.hooks({ rateLimitNext: 1 })
    await page.getByRole('button', { name: 'Execute' }).click()
    const failure = page.getByTestId('execution-output').getByText('HTTP 429: Too many requests')
    await failure.waitFor({ timeout: 30_000 })
    assert.equal(await failure.evaluate((el) => getComputedStyle(el).color), 'oklch(0.808 0.114 19.571)')
    await shot(page, 'code-panel-refused')
    assert.equal(await page.getByRole('button', { name: 'Execute' }).isEnabled(), true)
    await page.getByRole('button', { name: 'Execute' }).click()
    await page.getByTestId('execution-output').getByText('js 42').waitFor({ timeout: 30_000 })
  })
})
