// A random version-4 UUID in its 36-character text form.
export function generateUuid(): string {
  return crypto.randomUUID()
}

// Percent (0–100) as the two-digit upper-case hex alpha of a colour: 50 → "80".
export function opacityToAlphaHex(percent: number): string {
  return Math.round((percent / 100) * 255)
    .toString(16)
    .padStart(2, '0')
    .toUpperCase()
}

const SUFFIXES = ['', 'K', 'M', 'B', 'T']

// A count in compact form: 1500 → "1.5K", 1234567 → "1.23M". Rounding to two decimals is done
// after choosing the suffix, so 999999 reads "1000K".
export function formatCompact(n: number): string {
  if (n < 1000) return String(n)
  const e = Math.floor(Math.log10(n) / 3)
  const scaled = (n / 1000 ** e).toFixed(2).replace(/\.?0+$/, '')
  return scaled + (SUFFIXES[e] ?? '')
}
