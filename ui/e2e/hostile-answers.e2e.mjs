// Hostile answers rendered by the built UI, through the session detail page: no script may
// run, with the page's Content-Security-Policy and without it (the sanitizer alone), and no
// request may leave for a host other than loopback.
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
