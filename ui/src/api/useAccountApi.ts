import axios, { type AxiosInstance } from 'axios'
import { queryOptions, useQuery } from '@tanstack/react-query'
import { baseUrls } from './endpoints'
import { credentialHeader } from './serviceClient'
import { useBackendApi, useChatApi } from './useAppClient'

export interface Workspace {
  id: number
  name?: string
  [key: string]: unknown
}

export interface UserDetails {
  first_name?: string
  last_name?: string
  email?: string
  createdAt?: string
  workspaces?: Workspace[]
}

export interface UserTokens {
  totalTokens?: number
  consumedTokens?: number
  accountDisabled?: boolean
  accountDisabledReason?: string
  paid_subscription?: boolean
  paid_subscription_end_date?: string | null
  updatedAt?: string
  [key: string]: unknown
}

interface Envelope<T> {
  result?: T
}

export const userTokensQueryOptions = (api: AxiosInstance) =>
  queryOptions({
    queryKey: ['user-tokens'],
    queryFn: async () => (await api.get<Envelope<UserTokens>>('/get/tokens')).data.result ?? null,
  })

export const userDetailsQueryOptions = (api: AxiosInstance) =>
  queryOptions({
    queryKey: ['user-details'],
    queryFn: async () =>
      (await api.post<Envelope<{ user_data?: UserDetails }>>('/login')).data.result?.user_data ?? null,
  })

// The two sign-in look-ups run before any session is stored: the token they are given,
// a plain client, no renewal.
function direct(idToken: string) {
  return { headers: { Authorization: credentialHeader(idToken), 'Content-Type': 'application/json' } }
}

export async function getUserId(idToken: string): Promise<string | undefined> {
  const res = await axios.get<Envelope<{ user_id?: string }>>(`${baseUrls.chat}/user-account/settings`, direct(idToken))
  return res.data.result?.user_id
}

export async function getUserWorkspaces(idToken: string): Promise<Workspace[] | undefined> {
  const res = await axios.post<Envelope<{ user_data?: { workspaces?: Workspace[] } }>>(
    `${baseUrls.backend}/login`,
    undefined,
    direct(idToken),
  )
  return res.data.result?.user_data?.workspaces
}

export function useAccountApi() {
  const { api: chat } = useChatApi()
  const { api: backend } = useBackendApi()
  const userTokens = useQuery(userTokensQueryOptions(chat))
  const userDetails = useQuery(userDetailsQueryOptions(backend))
  return { userTokens, userDetails, getUserId, getUserWorkspaces }
}
