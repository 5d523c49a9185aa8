// Times the answer bubble in Chromium while a 20 KB answer streams in 400 chunks, against the
// same feed through a whole-text re-render, and reports the size of the markdown chunk.
// Prints each figure beside its target.
import { execFileSync } from 'node:child_process'
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'
import { chromium } from 'playwright-core'
import { serveDist } from '../../e2e/server.mjs'

const here = fileURLToPath(new URL('.', import.meta.url))
const ui = join(here, '..', '..')
const dist = join(here, 'dist')
execFileSync(join(ui, 'node_modules', '.bin', 'vite'), ['build', '--config', join(here, 'vite.config.ts'), '--logLevel', 'warn'], { cwd: ui, stdio: 'inherit' })
await writeFile(join(dist, 'csp.txt'), "default-src 'self'; style-src 'self' 'unsafe-inline'\n")

const brotliKb = (buf) => brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length / 1024
const assets = join(dist, 'assets')
const markdownChunk = (await readdir(assets)).find((f) => f.startsWith('markdown-') && f.endsWith('.js'))
const harnessKb = brotliKb(await readFile(join(assets, markdownChunk)))
// What the app ships: the chunks of ui/dist that hold the highlighter (with their page code).
let appKb
try {
  const appAssets = join(ui, 'dist', 'assets')
  appKb = 0
  for (const f of (await readdir(appAssets)).filter((n) => n.endsWith('.js'))) {
    const buf = await readFile(join(appAssets, f))
    if (buf.includes('Cannot highlight as')) appKb += brotliKb(buf)
  }
} catch {
  appKb = null
}

const server = await serveDist(dist)
const profile = await mkdtemp(join(tmpdir(), 'kelvane-bench-'))
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.KELVANE_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
})
try {
  const page = await context.newPage()
  await page.goto(server.origin + '/')
  await page.waitForFunction(() => typeof window.runBench === 'function')
  const length = await page.evaluate(() => window.answerLength())
  // The first pass of each warms the JIT; the second is measured.
  const times = {}
  for (const mode of ['incremental', 'naive', 'incremental', 'naive']) times[mode] = await page.evaluate((m) => window.runBench(m), mode)
  const sorted = (xs) => [...xs].sort((a, b) => a - b)
  const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)]
  const sum = (xs) => xs.reduce((a, b) => a + b, 0)
  const inc = times.incremental
  const naive = times.naive
  const verdict = (ok) => (ok ? 'ok' : 'MISSED')
  const median = pct(inc, 50)
  const p95 = pct(inc, 95)
  const ratio = sum(naive) / sum(inc)
  console.log(`answer: ${(length / 1024).toFixed(1)} KB in ${inc.length} chunks`)
  console.log(`incremental commit per chunk: median ${median.toFixed(2)} ms (target < 8: ${verdict(median < 8)}), p95 ${p95.toFixed(2)} ms (target < 16: ${verdict(p95 < 16)}), max ${Math.max(...inc).toFixed(2)} ms, total ${sum(inc).toFixed(0)} ms`)
  console.log(`whole-text re-render per chunk: median ${pct(naive, 50).toFixed(2)} ms, p95 ${pct(naive, 95).toFixed(2)} ms, total ${sum(naive).toFixed(0)} ms`)
  console.log(`incremental is ${ratio.toFixed(1)}x cheaper in total (target >= 5: ${verdict(ratio >= 5)})`)
  console.log(`markdown + highlighting chunk (bench page, the markdown stack alone): ${harnessKb.toFixed(1)} KB brotli (target <= 90: ${verdict(harnessKb <= 90)})`)
  if (appKb !== null) console.log(`app chunk(s) holding the highlighter, with their page code: ${appKb.toFixed(1)} KB brotli`)
} finally {
  await context.close()
  await server.close()
  await rm(profile, { recursive: true, force: true })
}
