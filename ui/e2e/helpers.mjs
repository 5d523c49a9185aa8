import { mkdtemp, mkdir, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { serveDist } from './server.mjs'

const here = dirname(fileURLToPath(import.meta.url))
export const artifacts = join(here, '..', '..', 'test-artifacts', 'ui')

// The scripted native side, installed before any page script runs.
function fakeNative({ platform, settings, session }) {
  const calls = []
  window.__calls = calls
  window.__KELVANE_TEST_TRANSPORT__ = {
    platform,
    invoke(cmd, args) {
      calls.push({ cmd, args })
      switch (cmd) {
        case 'read_settings': return settings
        case 'update_content_protected': return false // X11 cannot hide windows from capture
        case 'update_opacity': case 'update_blackhole_steps_show': return true
        case 'blackhole_installed': return false
        case 'plugin:store|load': return 1
        case 'plugin:store|get': return session ? [session, true] : [null, false]
        case 'plugin:window|get_all_windows': return ['main']
        default: return null
      }
    },
  }
}

export async function startBrowser() {
  await mkdir(artifacts, { recursive: true })
  const server = await serveDist(join(here, '..', 'dist'))
  const profile = await mkdtemp(join(tmpdir(), 'kelvane-ui-e2e-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KELVANE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1000, height: 680 },
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  })
  return {
    server,
    context,
    // `session`: the stored session record the window starts with (none by default).
    async page(path = '/', { platform = 'linux', settings, session, beforeLoad } = {}) {
      const page = await context.newPage()
      page.on('pageerror', (err) => console.error('page error:', err.message))
      await page.addInitScript(fakeNative, {
        platform,
        settings: settings ?? { opacity: 1, contentProtected: false, blackholeStepsShows: true },
        session: session ?? null,
      })
      await beforeLoad?.(page)
      await page.goto(server.origin + path)
      return page
    },
    async close() {
      await context.close()
      await server.close()
      await rm(profile, { recursive: true, force: true })
    },
  }
}

// Alpha (0–255) at the centre of an element, read from a screenshot over a transparent page.
export async function alphaAt(page, locator) {
  const png = (await locator.screenshot({ omitBackground: true })).toString('base64')
  return page.evaluate(async (data) => {
    const img = new Image()
    img.src = `data:image/png;base64,${data}`
    await img.decode()
    const canvas = document.createElement('canvas')
    canvas.width = img.width
    canvas.height = img.height
    const ctx = canvas.getContext('2d')
    ctx.drawImage(img, 0, 0)
    return ctx.getImageData(Math.floor(img.width / 2), Math.floor(img.height * 0.75), 1, 1).data[3]
  }, png)
}
