import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { formatCompact } from '../../lib/generate.utils'
import { tokenFigures } from './tokenFigures'

describe('token figures', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 4, 17, 12, 0))
  })
  afterEach(() => vi.useRealTimers())

  it.each([
    ['a quarter used', { totalTokens: 1000, consumedTokens: 250 }, ['1K', '750', '250', '25.00']],
    ['more consumed than granted', { totalTokens: 100, consumedTokens: 350 }, ['100', '-250', '350', '350.00']],
    ['no record (failed query)', undefined, ['0', '0', '0', '100.00']],
    ['nothing granted yet', { totalTokens: 0, consumedTokens: 0 }, ['0', '0', '0', '0.00']],
    ['only consumed known', { consumedTokens: 5 }, ['0', '-4', '0', '500.00']],
  ])('%s', (_, record, [total, remaining, consumed, percent]) => {
    const f = tokenFigures(record)
    expect([formatCompact(f.total), formatCompact(f.remaining), formatCompact(f.consumedShown), f.usedPercent]).toEqual([
      total, remaining, consumed, percent,
    ])
  })

  it('shows the dates of the record, today for the missing ones', () => {
    expect(tokenFigures({ updatedAt: '2025-01-31T10:00:00Z', paid_subscription_end_date: null })).toMatchObject({
      subscriptionFrom: 'Jan 31, 2025',
      subscriptionEnd: 'May 17, 2026',
    })
    expect(tokenFigures(undefined)).toMatchObject({ subscriptionFrom: 'May 17, 2026', subscriptionEnd: 'May 17, 2026' })
  })
})
