// The assistants' browser-test world: the built UI, the dev stack's identity, backend, chat and
// interview (or help) services on loopback, and a scripted native side that keeps a session store,
// delivers transcription events on the page's channels and answers screenshots.
import { mkdtemp, mkdir, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { serveDist } from './server.mjs'
import { startDevstack } from './devstack.mjs'

const here = dirname(fileURLToPath(import.meta.url))
export const artifacts = join(here, '..', '..', 'test-artifacts', 'ui')
export const INTERVIEW = 'http://127.0.0.1:8093'
export const HELP = 'http://127.0.0.1:8094'

function fakeNative({ store, screenshot, stubSocket, fastCamera }) {
  const calls = []
  let deliver = () => {}
  window.__calls = calls
  window.__store = store
  // Sends a transcription event on the channel of the latest start command.
  window.__emit = (message) => {
    const start = [...calls].reverse().find((c) => c.cmd.startsWith('start_'))
    deliver(Number(String(start.args.onEvent).split(':')[1]), message)
  }
  // Counts the sockets the page opens (reconnection attempts included) and stamps when each
  // frame arrives, before the page's own handler runs.
  const Real = window.WebSocket
  window.__sockets = 0
  window.__frameAt = []
  window.WebSocket = class extends Real {
    constructor(...args) {
      super(...args)
      window.__sockets += 1
      this.addEventListener('message', () => window.__frameAt.push(performance.now()))
    }
  }
  // Benchmarks feed answers without a service: an always-open socket that takes frames from
  // window.__inject.
  if (stubSocket) {
    window.WebSocket = class {
      static CONNECTING = 0
      static OPEN = 1
      static CLOSING = 2
      static CLOSED = 3
      readyState = 0
      constructor() {
        window.__stub = this
        setTimeout(() => {
          this.readyState = 1
          this.onopen?.({})
        })
      }
      send() {}
      close() {
        this.readyState = 3
      }
    }
    window.__inject = (frame) => window.__stub.onmessage({ data: JSON.stringify(frame) })
  }
  // Benchmarks take shots back to back: the camera's pause after each is left out.
  if (fastCamera) {
    const real = window.setTimeout
    window.setTimeout = (fn, ms, ...rest) => real(fn, ms === 1500 ? 0 : ms, ...rest)
  }
  window.__KELVANE_TEST_TRANSPORT__ = {
    platform: 'linux',
    listen(listener) {
      deliver = listener
    },
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) })
      switch (cmd) {
        case 'read_settings': return { opacity: 1, contentProtected: false, blackholeStepsShows: false }
        case 'blackhole_installed': return true
        case 'plugin:store|load': return 1
        case 'plugin:store|get': return args.key in store ? [store[args.key], true] : [null, false]
        case 'plugin:store|set': store[args.key] = args.value; return null
        case 'plugin:store|delete': delete store[args.key]; return null
        case 'plugin:window|get_all_windows': return ['main']
        case 'list_audios': return ['Speakers', 'Headphones']
        case 'list_mics': return ['Built-in Microphone']
        // A fresh string per shot, as the host's JSON reply would give.
        case 'screenshot_all': return JSON.parse(JSON.stringify({ data: screenshot, timestamp: Date.now() }))
        default: return null
      }
    },
  }
}

// `assistant`: the dev stack's assistant service the pages talk to, "interview" or "help".
export async function startInterviewWorld({ assistant = 'interview' } = {}) {
  const service = assistant === 'help' ? HELP : INTERVIEW
  await mkdir(artifacts, { recursive: true })
  const server = await serveDist(process.env.KELVANE_UI_DIST ?? join(here, '..', 'dist'))
  const stack = await startDevstack({ uiOrigin: server.origin, only: `identity,backend,chat,${assistant}` })
  const profile = await mkdtemp(join(tmpdir(), 'kelvane-interview-e2e-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KELVANE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  })
  return {
    server,
    async page(path, { store = {}, screenshot = '', stubSocket = false, fastCamera = false } = {}) {
      const page = await context.newPage()
      page.consoleLines = []
      page.on('console', (m) => page.consoleLines.push(m.text()))
      page.on('pageerror', (err) => console.error('page error:', err.message))
      await page.addInitScript(fakeNative, { store, screenshot, stubSocket, fastCamera })
      await page.goto(server.origin + path)
      return page
    },
    // Signs the seeded account in through the sign-in page; answers the stored record.
    async signIn() {
      const page = await this.page('/auth/step2')
      await page.getByLabel('Email').fill('demo@kelvane.example')
      await page.getByLabel('Password').fill('Demo-Pass-2024')
      await page.waitForFunction(() => {
        const b = [...document.querySelectorAll('button[type=submit]')].find((x) => x.textContent === 'Submit')
        return b && !b.disabled
      })
      await page.getByRole('button', { name: 'Submit' }).click()
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'go_to_main'), null, { timeout: 60_000 })
      const record = await page.evaluate(() => window.__store.userSession)
      await page.close()
      return record
    },
    // A session on the interview service for the signed-in record, as the setup page makes one.
    async createSession(record) {
      const body = new FormData()
      body.append('resume_file', new Blob(['%PDF-1.4']), 'cv.pdf')
      body.append('resume_file_type', 'pdf')
      body.append('job_title', 'Engineer')
      body.append('user_id', record.userId)
      const res = await fetch(`${INTERVIEW}/init_server`, {
        method: 'POST',
        headers: { Authorization: `type=user_token;token=${record.idToken}`, Origin: server.origin },
        body,
      })
      return (await res.json()).session_id
    },
    // The dev stack's switches for the answer socket.
    async socketHooks(body) {
      const res = await fetch(`${service}/__devstack/socket-hooks`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      })
      return res.json()
    },
    async close() {
      await context.close()
      await server.close()
      await stack.stop()
      await rm(profile, { recursive: true, force: true })
    },
  }
}
