// The dev stack for browser tests: the chosen services on their configured loopback ports,
// from the seed in a throw-away state directory, answering pages served from `uiOrigin`.
import { spawn } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const devstackDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'devstack')

// `log`, when given, collects everything the stack prints.
export async function startDevstack({ uiOrigin, only, log }) {
  const data = await mkdtemp(join(tmpdir(), 'kelvane-e2e-devstack-'))
  const child = spawn(
    join(devstackDir, 'node_modules', '.bin', 'tsx'),
    ['src/main.ts', '--fresh', '--data-dir', data, '--only', only],
    { cwd: devstackDir, env: { ...process.env, DEVSTACK_CORS_ORIGINS: uiOrigin }, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  await new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error(`dev stack (${only}) did not start:\n${out}`)), 60_000)
    const onData = (chunk) => {
      out += chunk
      log?.push(String(chunk))
      if (out.includes('[devstack] ready')) {
        clearTimeout(timer)
        resolve()
      }
    }
    child.stdout.on('data', onData)
    child.stderr.on('data', onData)
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`dev stack (${only}) exited with ${code}:\n${out}`))
    })
  })
  return {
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
