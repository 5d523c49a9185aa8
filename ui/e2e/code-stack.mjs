// The dev stack's code-execution service on its configured port, for pages served from `uiOrigin`.
import { startDevstack } from './devstack.mjs'
export const CODE = 'http://127.0.0.1:8096'

export async function startCodeService(uiOrigin) {
  const stack = await startDevstack({ uiOrigin, only: 'code' })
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
    stop: () => stack.stop(),
  }
}

/** The page's code answers arrive through the stub socket of the interview world. */
export const codeAnswer = (text) => ({ type: 'coding_ai_response', text })
