import type { AxiosInstance } from 'axios'
import { queryOptions, useMutation, useQuery } from '@tanstack/react-query'
import { useHelpApi } from '../api/useAppClient'
import { fetchSessionDetails, fetchSessionList } from './history/historyRequests'
import type { ContextualHelpSetup } from './contextualHelp/contextualHelp.types'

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
    // eslint-disable-next-line react-hooks/rules-of-hooks -- a hook under its established name; callers run it at the top of a render
    helpSessionsQuery: (skip: number, limit: number) => useQuery(helpSessionsQueryOptions(api, skip, limit)),
    // eslint-disable-next-line react-hooks/rules-of-hooks -- a hook under its established name; callers run it at the top of a render
    helpDetailsQuery: (sessionId: string, enabled = true) => useQuery(helpDetailsQueryOptions(api, sessionId, enabled)),
  }
}

// ---- Creating a session ---------------------------------------------------------------------

export interface InitHelpAnswer {
  session_id?: string
  [key: string]: unknown
}

// The multipart body of a new help session, parts in the service's order, each only when it
// carries something; only the first file is sent.
export function initHelpSessionForm(setup: ContextualHelpSetup): FormData {
  const body = new FormData()
  const file = setup.file?.[0]
  if (file) {
    body.append('file', file, file.name)
    body.append('file_type', setup.fileType ?? '')
  }
  if (setup.useCaseDescription) body.append('usecase', setup.useCaseDescription)
  if (setup.additionalContext) body.append('extra_context', setup.additionalContext)
  body.append('user_id', setup.userId ?? '')
  return body
}

// `initHelpSession`: creates the session on the help service.
export function useInitHelpSession() {
  const { api } = useHelpApi()
  return useMutation({
    mutationFn: async (setup: ContextualHelpSetup) => (await api.post<InitHelpAnswer>('/init_server', initHelpSessionForm(setup))).data,
  })
}
