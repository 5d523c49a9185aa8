import { useCallback, useRef, useState } from 'react'
import type { CognitoUser, CognitoUserSession } from 'amazon-cognito-identity-js'
import {
  answerChallenge,
  currentSession,
  errorText,
  newUser,
  pendingChallenge,
  refreshWithToken,
  signIn,
  signOutLocally,
  type SecondFactorRequired,
} from './cognito'

export interface CognitoAuth {
  user: CognitoUser | undefined
  error: string | undefined
  loading: boolean
  mfaRequired: boolean
  login(username: string, password: string): Promise<CognitoUserSession | SecondFactorRequired>
  verifyOTP(code: string): Promise<CognitoUserSession | undefined>
  refreshSession(username?: string, refreshToken?: string): Promise<CognitoUserSession>
  logout(): Promise<boolean>
}

// The identity client of one page element. A challenge left open by the sign-in form is
// taken over, so the code page can answer it.
export function useCognitoAuth(): CognitoAuth {
  const [user, setUser] = useState<CognitoUser | undefined>(() => pendingChallenge()?.user)
  const [error, setError] = useState<string | undefined>()
  const [loading, setLoading] = useState(false)
  const [mfaRequired, setMfaRequired] = useState(() => pendingChallenge() !== undefined)
  // Operations read the latest user without being rebuilt on every change.
  const userRef = useRef(user)
  const keepUser = (u: CognitoUser | undefined) => {
    userRef.current = u
    setUser(u)
  }

  const login = useCallback(async (username: string, password: string) => {
    setLoading(true)
    setError(undefined)
    try {
      const { user: signedIn, result } = await signIn(username, password)
      keepUser(signedIn)
      setMfaRequired('kind' in result)
      return result
    } catch (err) {
      setError(errorText(err))
      throw err
    } finally {
      setLoading(false)
    }
  }, [])

  const verifyOTP = useCallback(async (code: string) => {
    const target = userRef.current ?? pendingChallenge()?.user
    if (!target) {
      setError('No user to verify')
      return undefined
    }
    const challenge = pendingChallenge()
    const name = challenge?.user === target ? challenge.challengeName : 'SOFTWARE_TOKEN_MFA'
    setError(undefined)
    try {
      const session = await answerChallenge(target, name, code)
      setMfaRequired(false)
      return session
    } catch (err) {
      setError(errorText(err))
      throw err
    }
  }, [])

  const refreshSession = useCallback(async (username?: string, refreshToken?: string) => {
    setLoading(true)
    setError(undefined)
    try {
      if (refreshToken && username) {
        const u = newUser(username)
        const session = await refreshWithToken(u, refreshToken)
        keepUser(u)
        return session
      }
      const known = userRef.current
      if (!refreshToken && known) {
        const session = await currentSession(known)
        if (session.isValid()) return session
        const token = session.getRefreshToken().getToken()
        if (!token) throw new Error('No refresh token available')
        return await refreshWithToken(known, token)
      }
      throw new Error('No user or refresh token provided')
    } catch (err) {
      setError(errorText(err))
      throw err
    } finally {
      setLoading(false)
    }
  }, [])

  const logout = useCallback(async () => signOutLocally(), [])

  return { user, error, loading, mfaRequired, login, verifyOTP, refreshSession, logout }
}
