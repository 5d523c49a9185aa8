import type { AxiosInstance } from 'axios'
import { queryOptions, useMutation, useQuery } from '@tanstack/react-query'
import { useInterviewApi } from '../api/useAppClient'
import { fetchSessionDetails, fetchSessionList } from './history/historyRequests'
import type { IntervieweeSetup } from './interviewee/interviewee.types'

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
    // eslint-disable-next-line react-hooks/rules-of-hooks -- a hook under its established name; callers run it at the top of a render
    intervieweeSessionsQuery: (skip: number, limit: number) => useQuery(intervieweeSessionsQueryOptions(api, skip, limit)),
    intervieweeDetailsQuery: (sessionId: string, enabled = true) =>
      // eslint-disable-next-line react-hooks/rules-of-hooks -- as above
      useQuery(intervieweeDetailsQueryOptions(api, sessionId, enabled)),
  }
}

// ---- Creating a session ---------------------------------------------------------------------

export interface InitSessionAnswer {
  session_id?: string
  error?: unknown
  [key: string]: unknown
}

// The multipart body of a new interview session, parts in the service's order. Only the
// first chosen file is sent; company, interview type and language stay on this side.
export function initSessionForm(setup: IntervieweeSetup): FormData {
  const body = new FormData()
  const file = setup.resumeFile[0]
  if (file) body.append('resume_file', file, file.name)
  body.append('resume_file_type', setup.resumeFileType)
  body.append('job_title', setup.jobTitle)
  body.append('user_id', setup.userId ?? '')
  return body
}

// `initIntervieweeSession`: creates the session on the interview service.
export function useInitIntervieweeSession() {
  const { api } = useInterviewApi()
  return useMutation({
    mutationFn: async (setup: IntervieweeSetup) =>
      (await api.post<InitSessionAnswer>('/init_server', initSessionForm(setup))).data,
  })
}
