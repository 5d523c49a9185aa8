import { describe, expect, it } from 'vitest'
import { formatCompact, generateUuid, opacityToAlphaHex } from './generate.utils'

describe('formatCompact', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1K'],
    [1500, '1.5K'],
    [1010, '1.01K'],
    [999999, '1000K'],
    [2000000, '2M'],
    [1234567, '1.23M'],
    [3e9, '3B'],
    [4.5e12, '4.5T'],
    [7e15, '7'],
  ])('%d → %s', (n, text) => {
    expect(formatCompact(n)).toBe(text)
  })
})

describe('opacityToAlphaHex', () => {
  it.each([
    [0, '00'],
    [2, '05'],
    [33, '54'],
    [50, '80'],
    [100, 'FF'],
  ])('%d → %s', (percent, hex) => {
    expect(opacityToAlphaHex(percent)).toBe(hex)
  })
})

describe('generateUuid', () => {
  it('gives distinct version-4 UUIDs', () => {
    const a = generateUuid()
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(generateUuid()).not.toBe(a)
  })
})
