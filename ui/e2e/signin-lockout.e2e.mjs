import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { readFileSync } from 'node:fs'
import cognito from 'amazon-cognito-identity-js'
import { artifacts, startAuthWorld, storedSession } from './auth-stack.mjs'

const settings = JSON.parse(readFileSync(new URL('../../config/default.json', import.meta.url), 'utf8')).cognito

// Wrong passwords straight from the identity client library, faster than the page can sign in.
function wrongPassword(email) {
  const storage = { m: new Map(), setItem(k, v) { this.m.set(k, v) }, getItem(k) { return this.m.get(k) ?? null }, removeItem(k) { this.m.delete(k) }, clear() { this.m.clear() } }
  const pool = new cognito.CognitoUserPool({ UserPoolId: settings.userPoolId, ClientId: settings.clientId, endpoint: settings.endpoint, Storage: storage })
  const user = new cognito.CognitoUser({ Username: email, Pool: pool, Storage: storage })
  return new Promise((resolve) =>
    user.authenticateUser(new cognito.AuthenticationDetails({ Username: email, Password: 'Wrong-Pass-0' }), {
      onSuccess: () => resolve('signed in'),
      onFailure: (err) => resolve(err.message),
    }),
  )
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

async function submitWhenReady(page) {
  await page.waitForFunction(() => {
    const b = [...document.querySelectorAll('button[type=submit]')].find((x) => x.textContent === 'Submit')
    return b && !b.disabled
  })
  const answered = page.waitForResponse((r) => (r.request().headers()['x-amz-target'] ?? '').endsWith('RespondToAuthChallenge'), {
    timeout: 60_000,
  })
  await page.getByRole('button', { name: 'Submit' }).click()
  await answered
}

let w

before(async () => {
  w = await startAuthWorld()
})
after(async () => {
  await w?.close()
})

describe('sign-in lockout', () => {
  it('a locked-out account sees "Password attempts exceeded", even with the right password', async () => {
    const page = await w.page('/auth/step2')
    await page.getByLabel('Email').fill('demo@kelvane.example')
    await page.getByLabel('Password').fill('Wrong-Pass-x')
    await submitWhenReady(page)
    const failure = page.getByTestId('sign-in-failure')
    await failure.getByText('Incorrect username or password.').waitFor({ timeout: 10_000 })

    // Four more failures start a 1 s lockout; each failure after a lockout doubles it, so three
    // more, each after the last lockout ended, leave 8 s for the page's own attempt.
    const seen = []
    for (let i = 0; i < 4; i++) seen.push(await wrongPassword('demo@kelvane.example'))
    for (const wait of [1100, 2100]) {
      await sleep(wait)
      seen.push(await wrongPassword('demo@kelvane.example'))
    }
    await page.getByLabel('Password').fill('Demo-Pass-2024')
    await sleep(4100)
    seen.push(await wrongPassword('demo@kelvane.example'))
    assert.deepEqual(seen, Array(7).fill('Incorrect username or password.'))
    await submitWhenReady(page)
    await failure.getByText('Password attempts exceeded').waitFor({ timeout: 10_000 })
    await page.screenshot({ path: join(artifacts, 'auth-lockout.png') })
    assert.equal(await page.getByRole('button', { name: 'Submit' }).isEnabled(), true)
    assert.equal(await storedSession(page), null)
    await page.close()
  })
})
