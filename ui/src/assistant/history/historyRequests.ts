import type { AxiosInstance } from 'axios'
import { useSessionStore } from '../../bridge/session.store'
import type { ServiceTime, SessionDetails, SessionList } from './history.types'

// Epoch milliseconds sometimes arrive as digits in text; dates read them as numbers.
export function serviceTime(value: ServiceTime | undefined): ServiceTime | undefined {
  return typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value
}

const emptyList = (): SessionList => ({ total_sessions: 0, sessions: [] })

// One page of a service's session list. The user id is the one signed in when the request
// leaves, and is left out while there is none.
export async function fetchSessionList(
  api: AxiosInstance,
  skip: number,
  limit: number,
  module?: string,
): Promise<SessionList> {
  const userId = useSessionStore.getState().session?.userId
  const params: Record<string, string | number> = { ...(userId ? { user_id: userId } : {}), skip, limit }
  if (module !== undefined) params.module = module
  const { data } = await api.get<Partial<SessionList> | ''>('/get_session_ids_by_user_id', { params })
  if (!data || typeof data !== 'object') return emptyList()
  return {
    total_sessions: typeof data.total_sessions === 'number' ? data.total_sessions : 0,
    sessions: (Array.isArray(data.sessions) ? data.sessions : []).map((s) => ({ ...s, timestamp: serviceTime(s.timestamp) as ServiceTime })),
  }
}

// One stored session, or null when the service answers nothing.
export async function fetchSessionDetails(api: AxiosInstance, sessionId: string): Promise<SessionDetails | null> {
  const { data } = await api.get<Partial<SessionDetails> | ''>('/get_session_by_id', { params: { session_id: sessionId } })
  if (!data || typeof data !== 'object') return null
  const messages = Array.isArray(data.messages) ? data.messages : []
  return { ...data, messages: messages.map((m) => ({ ...m, timestamp: serviceTime(m.timestamp) })) }
}
