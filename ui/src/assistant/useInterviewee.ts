import type { AxiosInstance } from 'axios'
import { queryOptions, useQuery } from '@tanstack/react-query'
import { useInterviewApi } from '../api/useAppClient'
import { fetchSessionDetails, fetchSessionList } from './history/historyRequests'

// ---- History of interview sessions ---------------------------------------------------------

export const intervieweeSessionsQueryOptions = (api: AxiosInstance, skip: number, limit: number) =>
  queryOptions({
    queryKey: ['interviewee-history', skip, limit],
    queryFn: () => fetchSessionList(api, skip, limit, 'interviewee'),
  })

export const intervieweeDetailsQueryOptions = (api: AxiosInstance, sessionId: string, enabled = true) =>
  queryOptions({
    queryKey: ['interviewee-details', sessionId],
    queryFn: () => fetchSessionDetails(api, sessionId),
    enabled,
  })

// The history queries of the interview module, one client for both.
export function useIntervieweeHistory() {
  const { api } = useInterviewApi()
  return {
    intervieweeSessionsQuery: (skip: number, limit: number) => useQuery(intervieweeSessionsQueryOptions(api, skip, limit)),
    intervieweeDetailsQuery: (sessionId: string, enabled = true) =>
      useQuery(intervieweeDetailsQueryOptions(api, sessionId, enabled)),
  }
}
