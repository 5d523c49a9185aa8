// Unsigned tokens with chosen claims, for tests that only read the payload.
export function b64url(text: string): string {
  const bytes = new TextEncoder().encode(text)
  let bin = ''
  for (const b of bytes) bin += String.fromCharCode(b)
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

export function fakeJwt(claims: Record<string, unknown>): string {
  return `${b64url('{"alg":"RS256","typ":"JWT"}')}.${b64url(JSON.stringify(claims))}.c2ln`
}

export const nowSeconds = () => Math.floor(Date.now() / 1000)
