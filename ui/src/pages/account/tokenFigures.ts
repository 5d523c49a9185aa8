import { formatDate } from '../../lib/dates'
import type { UserTokens } from '../../api/useAccountApi'

export interface TokenFigures {
  total: number
  remaining: number
  consumedShown: number
  // Two decimals, without "%".
  usedPercent: string
  subscriptionFrom: string
  subscriptionEnd: string
}

const day = (value: string | null | undefined) => formatDate(value ?? undefined)

// The figures both account pages show. A missing count stands for 1 in remaining and used
// percentage, so a record that failed to arrive reads 0 remaining and 100.00 % used.
export function tokenFigures(tokens: UserTokens | null | undefined): TokenFigures {
  const total = tokens?.totalTokens
  const consumed = tokens?.consumedTokens
  const remaining = (total ?? 1) - (consumed ?? 1)
  const divisor = total ?? 1
  // A total of 0 would give NaN or Infinity: nothing granted reads as fully used once anything was.
  const used = divisor === 0 ? ((consumed ?? 1) > 0 ? 100 : 0) : ((consumed ?? 1) * 100) / divisor
  return {
    total: total ?? 0,
    remaining,
    consumedShown: total ? total - remaining : 0,
    usedPercent: used.toFixed(2),
    subscriptionFrom: day(tokens?.updatedAt),
    subscriptionEnd: day(tokens?.paid_subscription_end_date),
  }
}
