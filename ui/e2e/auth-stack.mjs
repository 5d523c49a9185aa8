// The sign-in window's browser-test world: the built UI, the dev stack's identity, backend and
// chat services on loopback, and a scripted native side with an in-memory session store.
import { mkdtemp, mkdir, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { serveDist } from './server.mjs'
import { startDevstack } from './devstack.mjs'

const here = dirname(fileURLToPath(import.meta.url))
export const artifacts = join(here, '..', '..', 'test-artifacts', 'ui')

function fakeNative({ blackholeInstalled, store: initial }) {
  const calls = []
  const store = { ...initial }
  window.__calls = calls
  window.__store = store
  window.__KELVANE_TEST_TRANSPORT__ = {
    platform: 'linux',
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) })
      switch (cmd) {
        case 'read_settings': return { opacity: 1, contentProtected: false, blackholeStepsShows: true }
        case 'blackhole_installed': return blackholeInstalled
        case 'plugin:store|load': return 1
        case 'plugin:store|get': return args.key in store ? [store[args.key], true] : [null, false]
        case 'plugin:store|set': store[args.key] = args.value; return null
        case 'plugin:store|delete': delete store[args.key]; return null
        case 'plugin:window|get_all_windows': return ['auth', 'main']
        case 'plugin:dialog|confirm': return true
        default: return null
      }
    },
  }
}

// `only`: the dev-stack services to start.
export async function startAuthWorld({ only = 'identity,backend,chat' } = {}) {
  await mkdir(artifacts, { recursive: true })
  const dist = process.env.KELVANE_UI_DIST ?? join(here, '..', 'dist')
  const server = await serveDist(dist)
  const stackLog = []
  const stack = await startDevstack({ uiOrigin: server.origin, only, log: stackLog })
  const profile = await mkdtemp(join(tmpdir(), 'kelvane-auth-e2e-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KELVANE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1000, height: 680 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  })
  return {
    server,
    stackLog,
    // `store`: what the session store holds when the window opens.
    async page(path, { blackholeInstalled = false, store = {} } = {}) {
      const page = await context.newPage()
      page.consoleLines = []
      page.on('console', (m) => page.consoleLines.push(m.text()))
      page.on('pageerror', (err) => console.error('page error:', err.message))
      await page.addInitScript(fakeNative, { blackholeInstalled, store })
      await page.goto(server.origin + path)
      return page
    },
    async close() {
      await context.close()
      await server.close()
      await stack.stop()
      await rm(profile, { recursive: true, force: true })
    },
  }
}

export const nativeCalls = (page) => page.evaluate(() => window.__calls)
export const storedSession = (page) => page.evaluate(() => window.__store.userSession ?? null)
