// Identity-pool operations as promises, shared by every identity-client instance. Tokens are
// held only in memory; the one persisted copy is the Session record in the host's store.
import {
  AuthenticationDetails,
  CognitoRefreshToken,
  CognitoUser,
  CognitoUserPool,
  CognitoUserSession,
  type ICognitoStorage,
} from 'amazon-cognito-identity-js'
import { config } from '../lib/config'

// Only the name of the last signed-in user outlives a page load, so logout can find it.
export const LAST_USER_KEY = 'kelvane.lastSignedInUser'

// A sign-in or code check that hangs would leave the form busy for good.
export const SIGN_IN_TIME_LIMIT_MS = 60_000

class MemoryStorage implements ICognitoStorage {
  private readonly items = new Map<string, string>()
  setItem(key: string, value: string): void {
    this.items.set(key, String(value))
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null
  }
  removeItem(key: string): void {
    this.items.delete(key)
  }
  clear(): void {
    this.items.clear()
  }
}

const storage = new MemoryStorage()
let pool: CognitoUserPool | undefined

export function userPool(): CognitoUserPool {
  pool ??= new CognitoUserPool({
    UserPoolId: config.cognito.userPoolId,
    ClientId: config.cognito.clientId,
    endpoint: config.cognito.endpoint || undefined,
    Storage: storage,
  })
  return pool
}

export function newUser(username: string): CognitoUser {
  return new CognitoUser({ Username: username, Pool: userPool(), Storage: storage })
}

function rememberUser(username: string): void {
  try {
    localStorage.setItem(LAST_USER_KEY, username)
  } catch {
    // A page without local storage still signs in; only the later logout loses its hint.
  }
}

function rememberedUser(): string | null {
  try {
    return localStorage.getItem(LAST_USER_KEY)
  } catch {
    return null
  }
}

function forgetUser(): void {
  try {
    localStorage.removeItem(LAST_USER_KEY)
  } catch {
    // nothing to forget
  }
}

// The service's message, or the whole failure as JSON when it has none.
export function errorText(err: unknown): string {
  if (err instanceof Error && err.message) return err.message
  if (typeof err === 'object' && err !== null) {
    const m = (err as { message?: unknown }).message
    if (typeof m === 'string' && m) return m
  }
  if (typeof err === 'string') return err
  try {
    return JSON.stringify(err) ?? String(err)
  } catch {
    return String(err)
  }
}

export function isUserPoolSession(value: unknown): value is CognitoUserSession {
  return value instanceof CognitoUserSession
}

// The pool asked for a code; the user object carries the pending challenge.
export interface SecondFactorRequired {
  kind: 'secondFactor'
  challengeName: 'SMS_MFA' | 'SOFTWARE_TOKEN_MFA'
  parameters: unknown
}

export function isSecondFactor(value: unknown): value is SecondFactorRequired {
  return typeof value === 'object' && value !== null && (value as { kind?: unknown }).kind === 'secondFactor'
}

interface PendingChallenge {
  user: CognitoUser
  challengeName: SecondFactorRequired['challengeName']
}

// The sign-in form and the code page are different page elements; the challenge waiting for
// its code is handed from one to the other here, in memory only.
let pending: PendingChallenge | undefined

export function pendingChallenge(): PendingChallenge | undefined {
  return pending
}

export function dropPendingChallenge(): void {
  pending = undefined
}

function withTimeLimit<T>(work: Promise<T>, what: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out`)), SIGN_IN_TIME_LIMIT_MS)
  })
  return Promise.race([work, limit]).finally(() => clearTimeout(timer))
}

export interface LoginOutcome {
  user: CognitoUser
  result: CognitoUserSession | SecondFactorRequired
}

// Password sign-in with the Secure Remote Password flow. Every callback of the library
// settles the promise, so a challenge this app cannot answer fails instead of hanging.
export function signIn(username: string, password: string): Promise<LoginOutcome> {
  pending = undefined
  const user = newUser(username)
  user.setAuthenticationFlowType('USER_SRP_AUTH')
  const details = new AuthenticationDetails({ Username: username, Password: password })
  const unsupported = (reject: (e: Error) => void, name: string) => () =>
    reject(new Error(`The sign-in step ${name} is not supported`))
  const work = new Promise<LoginOutcome>((resolve, reject) => {
    const secondFactor = (challengeName: SecondFactorRequired['challengeName']) => (_n: unknown, parameters: unknown) => {
      console.log('code details:', parameters)
      pending = { user, challengeName }
      resolve({ user, result: { kind: 'secondFactor', challengeName, parameters } })
    }
    user.authenticateUser(details, {
      onSuccess: (session) => {
        rememberUser(user.getUsername())
        resolve({ user, result: session })
      },
      onFailure: (err: unknown) => reject(err),
      mfaRequired: secondFactor('SMS_MFA'),
      totpRequired: secondFactor('SOFTWARE_TOKEN_MFA'),
      newPasswordRequired: unsupported(reject, 'NEW_PASSWORD_REQUIRED'),
      mfaSetup: unsupported(reject, 'MFA_SETUP'),
      selectMFAType: unsupported(reject, 'SELECT_MFA_TYPE'),
      customChallenge: unsupported(reject, 'CUSTOM_CHALLENGE'),
    })
  })
  return withTimeLimit(work, 'Sign-in')
}

export function answerChallenge(
  user: CognitoUser,
  challengeName: SecondFactorRequired['challengeName'],
  code: string,
): Promise<CognitoUserSession> {
  const work = new Promise<CognitoUserSession>((resolve, reject) => {
    user.sendMFACode(
      code,
      {
        onSuccess: (session) => {
          if (pending?.user === user) pending = undefined
          rememberUser(user.getUsername())
          resolve(session)
        },
        onFailure: (err: unknown) => reject(err),
      },
      challengeName,
    )
  })
  return withTimeLimit(work, 'Code verification')
}

export function refreshWithToken(user: CognitoUser, refreshToken: string): Promise<CognitoUserSession> {
  return new Promise((resolve, reject) => {
    user.refreshSession(new CognitoRefreshToken({ RefreshToken: refreshToken }), (err: unknown, session: unknown) => {
      if (err) return reject(err)
      if (!isUserPoolSession(session)) return reject(new Error('Failed to refresh token'))
      rememberUser(user.getUsername())
      resolve(session)
    })
  })
}

export function currentSession(user: CognitoUser): Promise<CognitoUserSession> {
  return new Promise((resolve, reject) => {
    user.getSession((err: unknown, session: CognitoUserSession | null) => {
      if (err || !session) return reject(err ?? new Error('No session available'))
      resolve(session)
    })
  })
}

// Local sign-out of the last signed-in user: cached tokens are dropped, nothing is sent.
export function signOutLocally(): boolean {
  try {
    const user = userPool().getCurrentUser() ?? (() => {
      const name = rememberedUser()
      return name ? newUser(name) : null
    })()
    if (!user) return false
    user.signOut()
    forgetUser()
    pending = undefined
    return true
  } catch (err) {
    console.error('Failed to sign out:', err)
    return false
  }
}

// For tests that start a fresh window.
export function resetIdentityForTests(): void {
  storage.clear()
  pool = undefined
  pending = undefined
}
