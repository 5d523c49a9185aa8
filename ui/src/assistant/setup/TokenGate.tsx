import type { ReactNode } from 'react'
import { useQuery } from '@tanstack/react-query'
import { TriangleAlert } from 'lucide-react'
import { useChatApi } from '../../api/useAppClient'
import { userTokensQueryOptions, type UserTokens } from '../../api/useAccountApi'
import { BarsLoader } from '../live/BarsLoader'

// Missing numbers count 1 each, so an answer without them (or no answer) leaves nothing.
export function remainingTokens(tokens: UserTokens | null | undefined): number {
  return (tokens?.totalTokens ?? 1) - (tokens?.consumedTokens ?? 1)
}

// The setup form only while the user has tokens left.
export function TokenGate({ children }: { children: ReactNode }) {
  const { api } = useChatApi()
  const tokens = useQuery(userTokensQueryOptions(api))
  if (tokens.isLoading) {
    return (
      <div className="flex justify-center py-16 text-purple-300">
        <BarsLoader className="h-12" label="Loading tokens" />
      </div>
    )
  }
  if (remainingTokens(tokens.data) > 0) return <>{children}</>
  return (
    <div role="alert" className="flex flex-col items-center gap-4 rounded-xl border border-orange-400/50 bg-orange-500/20 p-8 text-center text-orange-100">
      <TriangleAlert className="size-14 text-orange-400" />
      <p>You don’t have enough tokens to start a session. Add more tokens to get started!</p>
    </div>
  )
}
