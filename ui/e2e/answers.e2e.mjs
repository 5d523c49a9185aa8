// Answers rendered by the built UI, through the session detail page: the highlighting theme,
// and hostile answers: no script may run, with the page's Content-Security-Policy and without
// it (the sanitizer alone), and no request may leave for a host other than loopback.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { artifacts, startBrowser } from './helpers.mjs'

const hostile = JSON.parse(readFileSync(new URL('../src/assistant/messages/markdown/hostile-answers.json', import.meta.url), 'utf8'))

// Unsigned, far from expiry: the client only reads the payload before sending.
const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url')
const idToken = `${b64({ alg: 'RS256', typ: 'JWT' })}.${b64({ sub: 'e2e', exp: 4102444800 })}.c2ln`
const session = { accessToken: idToken, expireAt: 4102444800, idToken, refreshToken: 'r', userId: 'u-e2e', username: 'e2e@kelvane.example', workspaceId: 1 }

// Every hostile text twice: as something heard and as an answer.
const messages = Object.entries(hostile).flatMap(([name, content], i) => [
  { sender: 'Interviewer', content: `${name}\n\n${content}`, timestamp: 1741187220000 + i * 1000 },
  { sender: 'AI', content: `## ${name}\n\n${content}\n\nafter *${name}*`, timestamp: 1741187220500 + i * 1000 },
])

let b
before(async () => {
  b = await startBrowser()
})
after(async () => {
  await b?.close()
})

const loopback = (url) => {
  const u = new URL(url)
  return ['data:', 'blob:', 'about:'].includes(u.protocol) || ['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname)
}

const detailPage = (messages, query = '') =>
  b.page(`/sessions/answer?type=Interviewee${query}`, {
    session,
    beforeLoad: (p) =>
      p.route('**/get_session_by_id?*', (route) =>
        route.fulfill({ contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify({ messages }) })),
  })

describe('answers in the built UI', () => {
  it('highlights code with the dark theme inside bubbles only', async () => {
    const answer = '## Setup\n\n```python\ndef total(xs):\n    # sum them\n    return sum(xs) + 1\n```\n\nSee [setup](#setup) and `inline`.'
    const page = await detailPage([{ sender: 'AI', content: answer, timestamp: 1741187220000 }])
    const code = page.locator('.kv-markdown pre > code.hljs')
    await code.waitFor()
    const colour = (sel) => page.locator(sel).first().evaluate((el) => getComputedStyle(el).color)
    assert.equal(await colour('.kv-markdown .hljs-keyword'), 'rgb(255, 123, 114)')
    assert.equal(await colour('.kv-markdown .hljs-title.function_'), 'rgb(210, 168, 255)')
    assert.equal(await colour('.kv-markdown .hljs-comment'), 'rgb(139, 148, 158)')
    assert.equal(await colour('.kv-markdown .hljs-number'), 'rgb(121, 192, 255)')
    assert.equal(await code.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(13, 17, 23)')
    assert.equal(await code.evaluate((el) => getComputedStyle(el).overflowX), 'auto')
    assert.equal(await page.locator('#user-content-setup > a[href="#user-content-setup"]').textContent(), 'Setup')
    // The same class outside a bubble keeps the page's own look.
    const outside = await page.evaluate(() => {
      const el = document.createElement('span')
      el.className = 'hljs-keyword'
      document.body.append(el)
      return getComputedStyle(el).color
    })
    assert.notEqual(outside, 'rgb(255, 123, 114)')
    await page.getByTestId('session-chat').screenshot({ path: join(artifacts, 'answer-highlighted.png') })
    await page.close()
  })
})

describe('hostile answers in the built UI', () => {
  for (const [label, query] of [['with the page policy', ''], ['with the sanitizer alone', '&nocsp=1']]) {
    it(`runs no script and reaches no other host, ${label}`, async () => {
      const requests = []
      const page = await b.page(`/sessions/hostile?type=Interviewee${query}`, {
        session,
        beforeLoad: async (p) => {
          p.on('request', (r) => requests.push(r))
          await p.route('**/get_session_by_id?*', (route) =>
            route.fulfill({ contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify({ messages }) }))
        },
      })
      const chat = page.getByTestId('session-chat')
      await chat.getByRole('heading', { name: 'xml processing and cdata' }).waitFor()
      await page.waitForTimeout(1000) // time for anything that would load or run late
      assert.equal(await page.evaluate(() => window.__pwned), undefined, 'no script ran')
      // Inside the rendered text; the bubbles' own icons are SVG.
      const kept = await chat.evaluate((el) => {
        const inText = (sel) => [...el.querySelectorAll('.kv-markdown')].flatMap((md) => [...md.querySelectorAll(sel)])
        return {
          active: inText('script, iframe, frame, object, embed, form, meta, base, link, style, svg, math').length,
          handlers: inText('*').flatMap((n) => n.getAttributeNames().filter((a) => a.startsWith('on') || a === 'style')),
        }
      })
      assert.deepEqual(kept, { active: 0, handlers: [] })
      // The window is still the app's: nothing covers it or hides it.
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).display), 'block')
      // A request the policy refused never left the page.
      const left = [...new Set(requests.filter((r) => r.failure()?.errorText !== 'csp').map((r) => r.url()).filter((u) => !loopback(u)))]
      // Alone, the sanitizer keeps an https image as markdown allows one; the policy stops it.
      assert.deepEqual(left, query ? ['https://attacker.example/track.png'] : [])
      await page.screenshot({ path: join(artifacts, `hostile-answers${query ? '-nocsp' : ''}.png`) })
      await page.close()
    })
  }
})
