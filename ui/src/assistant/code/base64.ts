/** Standard base64 (with padding) of the text's UTF-8 bytes. */
export function encodeBase64(text: string): string {
  const bytes = new TextEncoder().encode(text)
  let binary = ''
  for (const b of bytes) binary += String.fromCharCode(b)
  return btoa(binary)
}

/** The UTF-8 text in standard base64; line breaks, as the service wraps its answers, are ignored. */
export function decodeBase64(encoded: string): string {
  let binary: string
  try {
    binary = atob(encoded)
  } catch (e) {
    throw new Error(`Invalid Base64 string: ${e instanceof Error ? e.message : String(e)}`, { cause: e })
  }
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0))
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes)
  } catch (e) {
    throw new Error(`Invalid Base64 string: ${e instanceof Error ? e.message : String(e)}`, { cause: e })
  }
}
