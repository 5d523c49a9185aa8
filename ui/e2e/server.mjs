// Serves the built UI on loopback the way the host does: index fallback and the same
// Content-Security-Policy on every answer. "?nocsp=1" on a page leaves the policy out so a
// test can show what the policy prevents.
import { createServer } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import { extname, join, normalize, resolve } from 'node:path'

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.txt': 'text/plain', '.ttf': 'font/ttf',
}

export async function serveDist(distDir) {
  const root = resolve(distDir)
  const csp = (await readFile(join(root, 'csp.txt'), 'utf8')).trim()
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1')
      const rel = normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, '')
      let file = join(root, rel)
      if (!file.startsWith(root)) throw new Error('outside')
      const info = await stat(file).catch(() => null)
      if (!info || !info.isFile()) file = join(root, 'index.html')
      const body = await readFile(file)
      const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' }
      if (url.searchParams.get('nocsp') !== '1') headers['Content-Security-Policy'] = csp
      res.writeHead(200, headers).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
  const { port } = server.address()
  return { origin: `http://127.0.0.1:${port}`, csp, close: () => new Promise((ok) => server.close(ok)) }
}
