import type { AxiosInstance } from 'axios'
import { queryOptions, useQuery } from '@tanstack/react-query'
import { useHelpApi } from '../api/useAppClient'
import { fetchSessionDetails, fetchSessionList } from './history/historyRequests'

// ---- History of help sessions --------------------------------------------------------------

export const helpSessionsQueryOptions = (api: AxiosInstance, skip: number, limit: number) =>
  queryOptions({
    queryKey: ['help-history', skip, limit],
    queryFn: () => fetchSessionList(api, skip, limit),
  })

export const helpDetailsQueryOptions = (api: AxiosInstance, sessionId: string, enabled = true) =>
  queryOptions({
    queryKey: ['help-details', sessionId],
    queryFn: () => fetchSessionDetails(api, sessionId),
    enabled,
  })

// The history queries of the help module, one client for both.
export function useContextualHelpHistory() {
  const { api } = useHelpApi()
  return {
    helpSessionsQuery: (skip: number, limit: number) => useQuery(helpSessionsQueryOptions(api, skip, limit)),
    helpDetailsQuery: (sessionId: string, enabled = true) => useQuery(helpDetailsQueryOptions(api, sessionId, enabled)),
  }
}
