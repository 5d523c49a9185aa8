// Benchmarks of the Code tab in Chromium (run by bench/ui-code/run.sh):
//  1. brotli size of everything the tab adds to the session page: the editor's chunks, their
//     styles and the editor worker (target ≤ 1 MB);
//  2. time from the first click on the Code tab to the editor showing the answer's code, with
//     the browser cache emptied before each page load.
import { readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'
import { fileURLToPath } from 'node:url'
import { startInterviewWorld } from './interview-stack.mjs'

const dist = fileURLToPath(new URL('../dist/', import.meta.url))
const manifest = JSON.parse(readFileSync(join(dist, '.vite', 'manifest.json'), 'utf8'))
const brotli = (file) => brotliCompressSync(readFileSync(join(dist, file)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length

// What a chunk loads: its static imports always, its dynamic ones when asked for.
function closure(key, withDynamic, seen = new Set(), loaded = new Set()) {
  if (seen.has(key) || loaded.has(key) || !manifest[key]) return seen
  seen.add(key)
  // The entry's dynamic imports are the other pages, not the editor's.
  const dynamic = withDynamic && !manifest[key].isEntry ? (manifest[key].dynamicImports ?? []) : []
  for (const k of [...(manifest[key].imports ?? []), ...dynamic]) closure(k, withDynamic, seen, loaded)
  return seen
}
// Less what the session page has loaded already: the entry, the app's layout and the page.
const page = new Set()
for (const k of ['index.html', 'src/routes/(app)/route.tsx', 'src/routes/(app)/route.tsx?tsr-split=component',
  'src/routes/(app)/interviewee/$sessionId/index.tsx', 'src/routes/(app)/interviewee/$sessionId/index.tsx?tsr-split=component']) closure(k, false, page)
const editorKeys = [...closure('src/assistant/code/MonacoEditor.tsx', true, new Set(), page)]
const files = new Set()
for (const k of editorKeys) {
  files.add(manifest[k].file)
  for (const css of manifest[k].css ?? []) files.add(css)
}
for (const f of readdirSync(join(dist, 'assets')).filter((n) => /^editor\.worker-.*\.js$/.test(n))) files.add(`assets/${f}`)
let total = 0
for (const f of [...files].sort()) {
  const br = brotli(f)
  total += br
  console.log(`  ${f}: ${(br / 1024).toFixed(1)} KiB brotli`)
}
console.log(`Code tab loads ${(total / 1024).toFixed(1)} KiB brotli (${(total / 1e6).toFixed(3)} MB; target ≤ 1 MB)`)

const w = await startInterviewWorld()
try {
  const record = await w.signIn()
  const sessionId = await w.createSession(record)
  const runs = []
  for (let i = 0; i < 7; i++) {
    const p = await w.page('/auth/step2')
    const cdp = await p.context().newCDPSession(p)
    await cdp.send('Network.clearBrowserCache')
    await p.close()
    const s = await w.page(`/interviewee/${sessionId}`, { store: { userSession: record }, stubSocket: true })
    await s.getByRole('button', { name: 'Start' }).click()
    await s.getByRole('button', { name: 'Stop' }).waitFor()
    await s.evaluate(() => window.__inject({ type: 'coding_ai_response', text: '```js\nconst answer = 6 * 7\n```' }))
    const ms = await s.evaluate(
      () =>
        new Promise((resolve) => {
          const tab = [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.includes('Code'))
          const t0 = performance.now()
          const shows = () => document.querySelector('.monaco-editor .view-lines')?.textContent.replace(/\u00a0/g, ' ').includes('const answer = 6 * 7')
          const mo = new MutationObserver(() => {
            if (shows()) {
              mo.disconnect()
              resolve(performance.now() - t0)
            }
          })
          mo.observe(document.body, { childList: true, subtree: true, characterData: true })
          tab.click()
        }),
    )
    runs.push(ms)
    await s.close()
  }
  const sorted = [...runs].sort((a, b) => a - b)
  console.log(
    `first click on Code → editor shows the code (cache emptied, n=${runs.length}): median ${sorted[3].toFixed(0)} ms, ` +
      `min ${sorted[0].toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms`,
  )
} finally {
  await w.close()
}
