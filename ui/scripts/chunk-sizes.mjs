// Prints every JavaScript chunk of ui/dist (raw and brotli) and the initial load of each
// window: the entry chunk with its static imports plus the chunks of the first route it
// shows (and what those load). Exits non-zero when an initial load is over the budget.
import { readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'
import { fileURLToPath } from 'node:url'

const dist = fileURLToPath(new URL('../dist/', import.meta.url))
const BUDGET_KB = 250
const manifest = JSON.parse(readFileSync(join(dist, '.vite', 'manifest.json'), 'utf8'))

const brotli = (buf) => brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length
const sizes = new Map()
for (const f of readdirSync(join(dist, 'assets')).filter((n) => n.endsWith('.js'))) {
  const buf = readFileSync(join(dist, 'assets', f))
  sizes.set(`assets/${f}`, { raw: buf.length, br: brotli(buf) })
}

// Files a manifest key loads: its static imports always, dynamic ones when asked for.
function closure(keys, withDynamic) {
  const files = new Set()
  const seen = new Set()
  const stack = [...keys]
  while (stack.length) {
    const k = stack.pop()
    if (seen.has(k) || !manifest[k]) continue
    seen.add(k)
    files.add(manifest[k].file)
    stack.push(...(manifest[k].imports ?? []))
    // The entry's dynamic imports are the other pages: loaded only when visited.
    if (withDynamic && !manifest[k].isEntry) stack.push(...(manifest[k].dynamicImports ?? []))
  }
  return files
}

const split = (p) => `src/routes/${p}?tsr-split=component`
const windows = {
  'main window "/"': ['(app)/route.tsx', '(app)/index.tsx'],
  'sign-in window "/auth/step1"': ['auth/route.tsx', 'auth/step1/index.tsx'],
}

const kb = (n) => (n / 1024).toFixed(1)
const label = new Map(Object.entries(manifest).map(([k, v]) => [v.file, k.replace(/\?tsr-split=component$/, '')]))
console.log('chunk'.padEnd(40), 'raw KB'.padStart(8), 'br KB'.padStart(8), ' source')
for (const [f, s] of [...sizes.entries()].sort((a, b) => b[1].br - a[1].br)) {
  console.log(f.padEnd(40), kb(s.raw).padStart(8), kb(s.br).padStart(8), '', label.get(f) ?? '')
}

let over = false
console.log('')
for (const [name, routes] of Object.entries(windows)) {
  const files = closure(['index.html'], false)
  for (const f of closure(routes.map(split), true)) files.add(f)
  const total = [...files].reduce((n, f) => n + (sizes.get(f)?.br ?? 0), 0)
  console.log(`initial JavaScript, ${name}: ${kb(total)} KB brotli in ${files.size} chunks (budget ${BUDGET_KB} KB)`)
  if (total > BUDGET_KB * 1024) over = true
}
if (over) {
  console.error('initial JavaScript is over budget')
  process.exit(1)
}
