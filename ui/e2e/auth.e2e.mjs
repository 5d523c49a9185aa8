import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { artifacts, nativeCalls, startAuthWorld, storedSession } from './auth-stack.mjs'

let w

before(async () => {
  w = await startAuthWorld()
})
after(async () => {
  await w?.close()
})

const shot = (page, name) => page.screenshot({ path: join(artifacts, `${name}.png`) })
const count = async (page, cmd) => (await nativeCalls(page)).filter((c) => c.cmd === cmd).length

async function fillSignIn(page, email, password) {
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Password').fill(password)
}

// Submits as a user would: at once, unless a running e-mail check holds the button.
async function submit(page) {
  const button = page.getByRole('button', { name: 'Submit' })
  await button.waitFor()
  await page.waitForFunction(() => {
    const b = [...document.querySelectorAll('button[type=submit]')].find((x) => x.textContent === 'Submit')
    return b && !b.disabled
  })
  await button.click()
}

const payload = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString())

describe('sign-in window', () => {
  it('signs in the seeded account: the record reaches the store and the main window is asked for once', async () => {
    const page = await w.page('/auth/step2')
    await fillSignIn(page, 'demo@kelvane.example', 'Demo-Pass-2024')
    await shot(page, 'auth-step2-filled')
    await submit(page)
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'go_to_main'), null, { timeout: 60_000 })
    const record = await storedSession(page)
    assert.deepEqual(Object.keys(record), [
      'accessToken', 'expireAt', 'idToken', 'refreshToken', 'userId', 'username', 'workspaceId',
    ])
    assert.equal(record.username, 'demo@kelvane.example')
    assert.equal(record.userId, '665f1c2ab4e3d90012a0d001')
    assert.equal(record.workspaceId, 4101)
    assert.equal(record.expireAt, payload(record.idToken).exp)
    assert.equal(payload(record.idToken).email, 'demo@kelvane.example')
    assert.ok(record.refreshToken.length > 0 && record.accessToken.split('.').length === 3)
    const calls = (await nativeCalls(page)).map((c) => c.cmd)
    assert.ok(calls.lastIndexOf('plugin:store|save') < calls.indexOf('go_to_main'), 'saved before switching windows')
    await page.waitForTimeout(500)
    assert.equal(await count(page, 'go_to_main'), 1)
    // The identity client keeps tokens in memory: nothing of them in the page's storage.
    const kept = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }))
    for (const token of [record.idToken, record.accessToken, record.refreshToken]) assert.ok(!kept.includes(token))
    assert.ok(!page.consoleLines.some((l) => l.includes(record.idToken) || l.includes(record.refreshToken)))
    await page.close()
  })

  it('an unknown e-mail shows the backend message after the pause, with the button held meanwhile', async () => {
    const page = await w.page('/auth/step2')
    await page.getByLabel('Email').fill('nobody@kelvane.example')
    const left = Date.now()
    await page.getByLabel('Password').focus()
    await page.waitForTimeout(300)
    assert.equal(await page.getByRole('button', { name: 'Submit' }).isDisabled(), true, 'held while the check runs')
    const message = page.getByText('No account found with this email. Please sign up first.')
    await message.waitFor({ timeout: 10_000 })
    assert.ok(Date.now() - left >= 800, `message after ${Date.now() - left} ms`)
    await shot(page, 'auth-unknown-email')
    assert.equal(await storedSession(page), null)
    await page.close()
  })

  it('a wrong password keeps the form and its values and stores nothing', async () => {
    const page = await w.page('/auth/step2')
    await fillSignIn(page, 'demo@kelvane.example', 'Wrong-Pass-1')
    await submit(page)
    await page.getByTestId('sign-in-failure').getByText('Incorrect username or password.').waitFor({ timeout: 60_000 })
    assert.equal(await page.getByLabel('Email').inputValue(), 'demo@kelvane.example')
    assert.equal(await page.getByLabel('Password').inputValue(), 'Wrong-Pass-1')
    assert.equal(await page.getByRole('button', { name: 'Submit' }).isEnabled(), true)
    assert.ok(page.consoleLines.some((l) => l.startsWith('Login failed:')))
    assert.equal(await storedSession(page), null)
    assert.equal(await count(page, 'go_to_main'), 0)
    await page.close()
  })

  it('an account without a workspace signs in at the pool but writes nothing', async () => {
    const page = await w.page('/auth/step2')
    await fillSignIn(page, 'noworkspace@kelvane.example', 'Nows-Pass-2024')
    await submit(page)
    await page.getByText('Failed to fetch user information').waitFor({ timeout: 60_000 })
    const calls = (await nativeCalls(page)).map((c) => c.cmd)
    assert.ok(!calls.includes('plugin:store|set') && !calls.includes('go_to_main'))
    assert.equal(new URL(page.url()).pathname, '/auth/step2')
    await page.close()
  })

  it('a second-factor account is led to the code page and finishes there', async () => {
    const page = await w.page('/auth/step2')
    await fillSignIn(page, 'mfa@kelvane.example', 'Mfa-Pass-2024')
    await submit(page)
    await page.getByRole('heading', { name: 'Verify Your Account' }).waitFor({ timeout: 60_000 })
    assert.equal(new URL(page.url()).pathname, '/auth/step3')
    assert.equal(await page.getByTestId('code-box').count(), 6)

    const code = page.getByLabel('Verification code')
    await code.click()
    await page.keyboard.type('111111')
    await page.getByRole('button', { name: 'Verify Code' }).click()
    await page.getByText('Invalid code received for user').waitFor({ timeout: 60_000 })
    assert.equal(await storedSession(page), null)

    // Backspace clears the boxes one by one from the end.
    await code.click()
    for (let i = 0; i < 6; i++) await page.keyboard.press('Backspace')
    assert.equal(await code.inputValue(), '')
    await page.keyboard.type('246810')
    await shot(page, 'auth-step3-code')
    await page.getByRole('button', { name: 'Verify Code' }).click()
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'go_to_main'), null, { timeout: 60_000 })
    const record = await storedSession(page)
    assert.equal(record.username, 'mfa@kelvane.example')
    assert.equal(record.workspaceId, 4501)
    assert.equal(await count(page, 'go_to_main'), 1)
    await page.close()
  })
})

describe('sign-in window frame', () => {
  it('with the driver installed the driver-check page moves on to the welcome page by itself', async () => {
    const page = await w.page('/auth/mac', { blackholeInstalled: true })
    await page.waitForURL(/\/auth\/step1$/)
    await page.getByRole('button', { name: 'Get Started' }).click()
    await page.waitForURL(/\/auth\/step2$/)
    await page.close()
  })

  it('the close button closes the main window and then its own', async () => {
    const page = await w.page('/auth/step1')
    await page.getByRole('heading', { name: /Welcome to/ }).waitFor()
    await shot(page, 'auth-step1')
    await page.getByRole('button', { name: 'Close' }).click()
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'plugin:window|close').length === 2)
    const closes = (await nativeCalls(page)).filter((c) => c.cmd === 'plugin:window|close').map((c) => c.args)
    assert.deepEqual(closes, [{ label: 'main' }, {}])
    await page.close()
  })
})
