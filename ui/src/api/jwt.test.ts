import { describe, expect, it } from 'vitest'
import { isJwtExpired } from './jwt'
import { b64url, fakeJwt } from './testTokens'

const NOW_MS = 1_750_000_000_500 // half a second into second 1_750_000_000
const NOW = 1_750_000_000

// A payload whose base64url form needs "-" and "_" (standard base64 would have "+" and "/").
function urlAlphabetToken(exp: number): string {
  for (let pad = 0; pad < 200; pad++) {
    const payload = b64url(JSON.stringify({ exp, note: '~'.repeat(pad) + '??>>' }))
    if (payload.includes('-') && payload.includes('_')) return `h.${payload}.s`
  }
  throw new Error('no payload with both characters')
}

describe('isJwtExpired', () => {
  it.each([
    ['exp one second in the past', fakeJwt({ exp: NOW - 1 }), true],
    ['exp equal to the current second', fakeJwt({ exp: NOW }), false],
    ['exp in the future', fakeJwt({ exp: NOW + 3600 }), false],
    ['payload with "-" and "_", not yet due', urlAlphabetToken(NOW + 60), false],
    ['payload with "-" and "_", due', urlAlphabetToken(NOW - 60), true],
    ['no exp claim', fakeJwt({ sub: 'x' }), true],
    ['textual exp', fakeJwt({ exp: String(NOW + 60) }), true],
    ['payload not JSON', `h.${b64url('not json')}.s`, true],
    ['payload a JSON number', `h.${b64url('42')}.s`, true],
    ['payload with characters outside base64url', 'h.eyJleHAiOjE+fQ.s', true],
    ['invalid UTF-8 in the payload', `h.${btoa('\xff\xfe{"exp":1}').replace(/=+$/, '')}.s`, true],
    ['no dot at all', 'garbage', true],
    ['empty string', '', true],
  ])('%s', (_name, token, expired) => {
    expect(isJwtExpired(token, NOW_MS)).toBe(expired)
  })
})
