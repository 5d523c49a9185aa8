import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { alphaAt, artifacts, startBrowser } from './helpers.mjs'

let b

before(async () => {
  b = await startBrowser()
})
after(async () => {
  await b?.close()
})

const shot = (page, name) => page.screenshot({ path: join(artifacts, `${name}.png`) })

describe('main layout', () => {
  it('renders the title bar, the folded rail and the home page', async () => {
    const page = await b.page('/')
    await page.getByText('Kelvane', { exact: true }).waitFor()
    for (const name of ['Transparency', 'Back', 'Minimize', 'Maximize', 'Close']) {
      assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name)
    }
    await page.getByRole('heading', { name: 'Home' }).waitFor()
    const rail = await page.getByTestId('side-nav').boundingBox()
    assert.deepEqual([Math.round(rail.width), Math.round(rail.height), Math.round(rail.x)], [16, 112, 0])
    const calls = await page.evaluate(() => window.__calls.map((c) => c.cmd))
    assert.equal(calls[0], 'plugin:store|load', 'the session store opens before anything else')
    assert.ok(calls.includes('read_settings') && calls.includes('plugin:store|get'))
    assert.equal(await page.getByTestId('blackhole-steps').count(), 0, 'no driver overlay off macOS')
    await shot(page, 'main-layout')
    await page.close()
  })

  it('the rail unfolds under the pointer, navigates case-insensitively and folds again', async () => {
    const page = await b.page('/')
    await page.getByRole('heading', { name: 'Home' }).waitFor()
    await page.getByTestId('side-nav').hover()
    await page.getByRole('link', { name: 'Sessions' }).waitFor()
    await page.waitForFunction(() => {
      const r = document.querySelector('[data-testid="side-nav"]').getBoundingClientRect()
      return Math.round(r.width) === 45 && Math.round(r.height) === 250 && Math.round(r.left) === 8
    })
    await page.waitForTimeout(600) // let the staggered items settle for the picture
    await shot(page, 'rail-unfolded')
    await page.getByRole('link', { name: 'Sessions' }).click()
    await page.getByRole('heading', { name: 'Sessions' }).waitFor()
    assert.equal(new URL(page.url()).pathname, '/Sessions')
    await page.mouse.move(700, 400)
    await page.waitForFunction(() => {
      const r = document.querySelector('[data-testid="side-nav"]').getBoundingClientRect()
      return Math.round(r.width) === 16 && Math.round(r.height) === 112
    })
    await page.waitForTimeout(500)
    await shot(page, 'sessions-page')
    await page.close()
  })

  it('the transparency slider changes the frame alpha live and tells the shell', async () => {
    const page = await b.page('/')
    const frame = page.getByTestId('app-frame')
    await page.getByRole('heading', { name: 'Home' }).waitFor()
    // The page's own panels would add their alpha: the picture shows the frame alone.
    await page.locator('main').evaluate((el) => { el.style.visibility = 'hidden' })
    const before = await alphaAt(page, frame)
    assert.ok(before >= 250, `opaque frame at start, alpha ${before}`)
    await page.getByRole('button', { name: 'Transparency', exact: true }).hover()
    await page.getByLabel('Transparency slider').fill('29')
    await page.getByText('29%').waitFor()
    await shot(page, 'opacity-29')
    await page.mouse.move(700, 400)
    const afterAlpha = await alphaAt(page, frame)
    assert.ok(Math.abs(afterAlpha - 0.29 * 255) <= 6, `frame alpha ${afterAlpha} follows 29 %`)
    const sent = await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'update_opacity').map((c) => c.args))
    assert.deepEqual(sent.at(-1), { opacity: 0.29 })
    await page.close()
  })

  it('an unknown path shows Not Found inside the frame', async () => {
    const page = await b.page('/no/such/page')
    await page.getByTestId('app-frame').getByText('Not Found').waitFor()
    await shot(page, 'not-found')
    await page.close()
  })

  it('a refused content-protection change keeps the open eye', async () => {
    const page = await b.page('/')
    await page.getByRole('button', { name: 'Visible to screen sharing' }).click()
    await page.getByText('Do you really want to hide the app from sharing?').waitFor()
    await shot(page, 'content-protection-confirm')
    await page.getByRole('button', { name: 'Yes' }).click()
    await page.getByRole('dialog', { name: 'Content protection' }).waitFor({ state: 'detached' })
    assert.equal(await page.getByRole('button', { name: 'Visible to screen sharing' }).count(), 1)
    await page.close()
  })

  it('on macOS the driver steps overlay shows until skipped', async () => {
    const page = await b.page('/', { platform: 'macos' })
    await page.getByText('Blackhole configuration').waitFor()
    await shot(page, 'blackhole-steps')
    await page.getByRole('button', { name: 'Skip this time' }).click()
    await page.getByTestId('blackhole-steps').waitFor({ state: 'detached' })
    await page.reload()
    await page.getByRole('heading', { name: 'Home' }).waitFor()
    assert.equal(await page.getByTestId('blackhole-steps').count(), 0, 'the skip lasts for the web session')
    await page.close()
  })
})

describe('content security policy', () => {
  // Service answers are rendered as HTML; a script inside a srcdoc frame must not run.
  const injectFrame = (page) =>
    page.evaluate(async () => {
      window.__framed = false
      const f = document.createElement('iframe')
      f.setAttribute('srcdoc', '<script>parent.__framed = true</script>')
      document.body.appendChild(f)
      await new Promise((r) => setTimeout(r, 500))
      return window.__framed
    })

  it('blocks script in a srcdoc frame, which runs without the policy', async () => {
    const guarded = await b.page('/')
    await guarded.getByRole('heading', { name: 'Home' }).waitFor()
    assert.equal(await injectFrame(guarded), false)
    await guarded.close()

    const open = await b.page('/?nocsp=1')
    await open.getByRole('heading', { name: 'Home' }).waitFor()
    assert.equal(await injectFrame(open), true, 'control: without the policy the frame script runs')
    await open.close()
  })
})
