// The dev stack's code-execution service on its configured port, for pages served from `uiOrigin`.
import { spawn } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const devstackDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'devstack')
export const CODE = 'http://127.0.0.1:8096'

export async function startCodeService(uiOrigin) {
  const data = await mkdtemp(join(tmpdir(), 'kelvane-code-devstack-'))
  const child = spawn(
    join(devstackDir, 'node_modules', '.bin', 'tsx'),
    ['src/main.ts', '--fresh', '--data-dir', data, '--only', 'code'],
    { cwd: devstackDir, env: { ...process.env, DEVSTACK_CORS_ORIGINS: uiOrigin }, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  await new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error(`code service did not start:\n${out}`)), 60_000)
    const onData = (chunk) => {
      out += chunk
      if (out.includes('[devstack] ready')) {
        clearTimeout(timer)
        resolve()
      }
    }
    child.stdout.on('data', onData)
    child.stderr.on('data', onData)
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`code service exited with ${code}:\n${out}`))
    })
  })
  return {
    // The service's test switches, e.g. { rateLimitNext: 1 }.
    async hooks(body) {
      const res = await fetch(`${CODE}/__devstack/code-hooks`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      })
      return res.json()
    },
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r))
        child.kill('SIGTERM')
        await gone
      }
      await rm(data, { recursive: true, force: true })
    },
  }
}

/** The page's code answers arrive through the stub socket of the interview world. */
export const codeAnswer = (text) => ({ type: 'coding_ai_response', text })
