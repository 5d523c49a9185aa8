import { useRef, useState } from 'react'
import axios, { type AxiosInstance } from 'axios'
import { useMutation } from '@tanstack/react-query'
import { sessionStore } from '../bridge/session'
import { useSessionStore } from '../bridge/session.store'
import { Windows } from '../bridge/windows'
import { signOutLocally } from './cognito'
import { baseUrls } from './endpoints'
import { createServiceClient, type ServiceClientDeps } from './serviceClient'
import { useCognitoAuth } from './useCognitoAuth'

// Sign-out, forget the stored session, back to the sign-in window; in that order.
export async function logoutEverywhere(): Promise<void> {
  signOutLocally()
  try {
    await sessionStore.clearSession()
  } catch (err) {
    // Still leave the signed-in windows: staying would only show failing requests.
    console.error('Failed to clear session:', err)
  }
  await Windows.goToAuth()
}

export function bridgeDeps(refreshSession: ServiceClientDeps['refreshSession']): ServiceClientDeps {
  return {
    currentSession: () => useSessionStore.getState().session,
    storedSession: () => sessionStore.getSession(),
    saveSession: (fresh, username, userId, workspaceId) => sessionStore.setSession(fresh, username, userId, workspaceId),
    reloadSession: () => useSessionStore.getState().init(),
    clearSessionState: () => useSessionStore.getState().clearSession(),
    refreshSession,
    logout: logoutEverywhere,
  }
}

// Each page element that asks gets its own client, with its own renewal guard.
export function useServiceClient(baseUrl: string): { api: AxiosInstance } {
  const auth = useCognitoAuth()
  const latest = useRef(auth)
  latest.current = auth
  const [api] = useState(() =>
    createServiceClient(baseUrl, bridgeDeps((username, token) => latest.current.refreshSession(username, token))),
  )
  return { api }
}

export const useChatApi = () => useServiceClient(baseUrls.chat)
export const useBackendApi = () => useServiceClient(baseUrls.backend)
export const useHelpApi = () => useServiceClient(baseUrls.help)
export const useInterviewApi = () => useServiceClient(baseUrls.interview)

export interface EmailCheck {
  error?: boolean
  result?: boolean
  message?: string
  exists?: boolean
}

// The one unauthenticated request: is there an account for this e-mail?
export async function checkEmailExists(email: string): Promise<EmailCheck> {
  if (!email) return { exists: false }
  const response = await axios.post<EmailCheck>(`${baseUrls.auth}/user/check`, { email }, {
    headers: { 'Content-Type': 'application/json' },
  })
  console.log('🚀 ~ checkEmailExists ~ response:', response)
  return response.data
}

export function useAuthApi() {
  const checkEmailIfExist = useMutation({ mutationFn: checkEmailExists })
  return { checkEmailIfExist, logout: logoutEverywhere }
}
