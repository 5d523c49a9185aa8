import { useMutation } from '@tanstack/react-query'
import { useChatApi } from '../../api/useAppClient'
import { loggableError } from '../../api/errors'
import { useSessionStore } from '../../bridge/session.store'

// Reports an answer's usage so the service can charge its tokens; callers ignore the result.
export function useTokens() {
  const { api } = useChatApi()
  const updateAiUsage = useMutation({
    mutationFn: async (traceId: string) => {
      const session = useSessionStore.getState().session
      const body = { trace_id: traceId, user_id: session?.userId, workspaceid: session?.workspaceId }
      const response = await api.post<unknown>('/set/tokens', body)
      console.log('Usage reported:', response.data)
      return response.data
    },
    onError: (err) => console.error('Failed to report usage:', loggableError(err)),
  })
  return { updateAiUsage }
}
