// Reads a token's payload without asking the identity service. Base64url, as JSON Web
// Tokens use; no allowance for clock skew.
function decodeBase64Url(part: string): string {
  if (!/^[A-Za-z0-9_-]*$/.test(part)) throw new Error('not base64url')
  const b64 = part.replace(/-/g, '+').replace(/_/g, '/')
  const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4)
  const binary = atob(padded)
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0))
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes)
}

export function jwtExpiry(token: string): number | undefined {
  try {
    const parts = token.split('.')
    if (parts.length < 2) return undefined
    const claims: unknown = JSON.parse(decodeBase64Url(parts[1] ?? ''))
    if (typeof claims !== 'object' || claims === null) return undefined
    const exp = (claims as { exp?: unknown }).exp
    return typeof exp === 'number' && Number.isFinite(exp) ? exp : undefined
  } catch {
    return undefined
  }
}

// Expired when exp lies before the current whole second; anything unreadable is expired.
export function isJwtExpired(token: string, nowMs = Date.now()): boolean {
  const exp = jwtExpiry(token)
  if (exp === undefined) return true
  return exp < Math.floor(nowMs / 1000)
}
