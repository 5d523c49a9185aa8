// History, home and profile of the main window against the dev stack: a session made by
// signing in through the sign-in page, then the main window's pages with that stored session.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { artifacts, nativeCalls, startAuthWorld, storedSession } from './auth-stack.mjs'

let w
before(async () => {
  w = await startAuthWorld({ only: 'identity,backend,chat,interview,help' })
})
after(async () => {
  await w?.close()
})

const shot = (page, name) => page.screenshot({ path: join(artifacts, `${name}.png`) })

async function signIn(email, password) {
  const page = await w.page('/auth/step2')
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Password').fill(password)
  await page.waitForFunction(() => [...document.querySelectorAll('button[type=submit]')].some((b) => b.textContent === 'Submit' && !b.disabled))
  await page.getByRole('button', { name: 'Submit' }).click()
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'go_to_main'), null, { timeout: 60_000 })
  const record = await storedSession(page)
  await page.close()
  return record
}

// More help sessions than one page holds, made the way the help setup makes them and each
// used once: a setup that never started a session is not counted.
async function addHelpSessions(record, n) {
  const ids = []
  for (let i = 0; i < n; i++) {
    const form = new FormData()
    form.set('usecase', `Planning call ${i + 1}`)
    form.set('user_id', record.userId)
    const res = await fetch('http://127.0.0.1:8094/init_server', {
      method: 'POST',
      headers: { Authorization: `type=user_token;token=${record.idToken}` },
      body: form,
    })
    assert.equal(res.status, 200)
    ids.push((await res.json()).session_id)
  }
  const page = await w.page('/auth/step2')
  await page.evaluate(
    ({ ids, token }) =>
      Promise.all(
        ids.map(
          (id) =>
            new Promise((resolve, reject) => {
              const ws = new WebSocket(`ws://127.0.0.1:8094/ws-v2?session_id=${id}&token=${encodeURIComponent(token)}`)
              ws.onopen = () => ws.send(JSON.stringify({ message_type: 'Others', content_text: 'What is on the agenda?', content_image: 'None' }))
              ws.onmessage = (e) => {
                if (!JSON.parse(e.data).trace_id) return
                ws.close()
                resolve()
              }
              ws.onerror = () => reject(new Error(`the help socket refused session ${id}`))
            }),
        ),
      ),
    { ids, token: record.idToken },
  )
  await page.close()
}

const mainWindow = (record, path) => w.page(path, { store: { userSession: record } })
const figure = async (page, name) => (await page.getByRole('group', { name }).textContent()).replace(name, '')

describe('history, home and profile against the dev stack', () => {
  let demo
  before(async () => {
    demo = await signIn('demo@kelvane.example', 'Demo-Pass-2024')
    await addHelpSessions(demo, 9) // 2 seeded + 9 = 11: two pages
  })

  it('lists both kinds page by page and opens a stored conversation', async () => {
    const page = await mainWindow(demo, '/sessions')
    const cards = page.getByTestId('session-card')
    await cards.first().waitFor()
    assert.equal(await cards.count(), 3)
    assert.equal(await page.getByRole('navigation', { name: 'Pages' }).count(), 0, 'one page: no pager')
    await page.getByRole('button', { name: 'Contextual Help' }).click()
    await page.getByRole('navigation', { name: 'Pages' }).waitFor()
    assert.equal(await cards.count(), 10)
    assert.ok(await page.getByRole('button', { name: 'Previous' }).isDisabled())
    await shot(page, 'history-help-page1')
    await page.getByRole('button', { name: '2', exact: true }).click()
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=session-card]').length === 1)
    assert.ok(await page.getByRole('button', { name: 'Next' }).isDisabled())
    assert.equal(await page.getByRole('button', { name: '2', exact: true }).getAttribute('aria-current'), 'page')

    // The tab is kept while the window lives; the oldest help session is on page 2.
    await page.getByRole('button', { name: 'Interviewee', exact: true }).click()
    await page.getByText(/^Interviewee · /).first().waitFor()
    await cards.last().click() // the oldest interview: 2025-06-02
    await page.getByText('Can you tell me about a project you are').waitFor()
    assert.match(new URL(page.url()).search, /type=Interviewee/)
    const chat = page.getByTestId('session-chat')
    assert.equal(await chat.getByRole('article', { name: 'Transcript' }).count(), 2)
    assert.equal(await chat.getByRole('article', { name: 'Answer' }).count(), 2)
    assert.equal(await chat.getByText('Resume uploaded').count(), 0, 'the uploaded file is not shown')
    assert.equal(await page.getByTestId('session-metadata').innerText(), 'Frontend Developer\ndana-resume.pdf')
    await page.getByRole('heading', { name: 'Interviewee', level: 1 }).waitFor()
    await shot(page, 'history-detail')
    await page.close()
  })

  it('home shows the figures and the newest sessions; a row opens its detail', async () => {
    const page = await mainWindow(demo, '/')
    await page.getByRole('region', { name: 'Last Contextual Help' }).getByTestId('latest-session').first().waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-testid=input-guard]'))
    assert.deepEqual(
      [await figure(page, 'Interviewee Sessions'), await figure(page, 'Help Sessions'), await figure(page, 'Total Tokens'),
        await figure(page, 'Remaining Tokens'), await figure(page, 'Consumed Tokens')],
      ['3', '11', '100K', '87.5K', '12.5K'],
    )
    assert.equal(await page.getByRole('region', { name: 'Last Contextual Help' }).getByTestId('latest-session').count(), 5)
    await shot(page, 'home')
    await page.getByRole('region', { name: 'Last Interviewee' }).getByTestId('latest-session').first().click()
    await page.getByText('Why do you want to work here?').waitFor()
    await page.close()
  })

  it('profile shows the user, tokens and plan, and signs out to the sign-in window', async () => {
    const page = await mainWindow(demo, '/profile')
    await page.getByText('Joined ').waitFor()
    await page.getByText('12.50%').waitFor()
    assert.equal(await page.getByRole('group', { name: 'Type' }).innerText(), 'Type\nPro')
    assert.equal(await page.getByRole('group', { name: 'Subscription End' }).innerText(), 'SUBSCRIPTION END\nDec 31, 2026')
    await shot(page, 'profile')
    await page.getByRole('button', { name: 'Sign out' }).click()
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'go_to_auth'))
    const calls = (await nativeCalls(page)).map((c) => c.cmd)
    assert.ok(calls.indexOf('plugin:dialog|confirm') < calls.indexOf('plugin:store|delete'))
    assert.equal(await storedSession(page), null)
    await page.close()
  })

  it('a disabled account sees the notice with its reason', async () => {
    const disabled = await signIn('disabled@kelvane.example', 'Disa-Pass-2024')
    const page = await mainWindow(disabled, '/')
    const notice = page.getByRole('alertdialog', { name: 'Account disabled' })
    await notice.getByText('the last payment failed').waitFor()
    assert.ok(await notice.getByRole('button', { name: 'Proceed' }).isVisible())
    await shot(page, 'home-disabled')
    await notice.getByRole('button', { name: 'Proceed' }).click()
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:opener|open_url'))
    await page.close()
  })
})
