// Runs the browser tests inside a loopback-only network namespace, so Debian's Chromium can
// reach nothing but this machine's loopback.
import { spawnSync } from 'node:child_process'
import { existsSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
if (!existsSync(join(here, '..', 'dist', 'index.html'))) {
  console.error('ui/dist is missing: run "npm run build" first')
  process.exit(1)
}
const files = readdirSync(here).filter((f) => f.endsWith('.e2e.mjs')).map((f) => join(here, f))
const testCmd = `node --test --test-concurrency=1 ${files.map((f) => `'${f}'`).join(' ')}`

let result
if (process.env.KELVANE_NETNS === '1') {
  result = spawnSync('sh', ['-c', testCmd], { stdio: 'inherit' })
} else {
  result = spawnSync('unshare', ['-n', 'sh', '-c', `ip link set lo up && ${testCmd}`], {
    stdio: 'inherit',
    env: { ...process.env, KELVANE_NETNS: '1' },
  })
}
if (result.error) {
  console.error(`cannot start the browser tests: ${result.error.message}`)
  process.exit(1)
}
process.exit(result.status ?? 1)
