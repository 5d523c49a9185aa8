// One HTTP client per service and per page element: attaches the user's id token, renews it
// when it has expired or is refused, and lets requests that find a renewal under way wait
// for its result instead of starting another.
import axios, {
  AxiosHeaders,
  type AxiosAdapter,
  type AxiosError,
  type AxiosInstance,
  type InternalAxiosRequestConfig,
} from 'axios'
import type { Session, UserPoolSession } from '../bridge/session'
import { loggableError } from './errors'
import { isJwtExpired } from './jwt'

export interface ServiceClientDeps {
  // The session state's record, read first.
  currentSession(): Session | undefined
  // The session store's record, when the state has none.
  storedSession(): Promise<Session | undefined>
  saveSession(fresh: UserPoolSession, username: string, userId: string, workspaceId: number): Promise<void>
  reloadSession(): Promise<void>
  clearSessionState(): void
  refreshSession(username: string | undefined, refreshToken: string | undefined): Promise<unknown>
  logout(): Promise<void>
  // Tests answer requests without a network.
  adapter?: AxiosAdapter
}

export const credentialHeader = (idToken: string) => `type=user_token;token=${idToken}`

interface Waiter {
  resume(idToken: string): void
  fail(err: unknown): void
}

type RetryableConfig = InternalAxiosRequestConfig & { _retry?: boolean }

function isUserPoolSession(value: unknown): value is UserPoolSession {
  const v = value as Partial<UserPoolSession> | null
  return (
    typeof v === 'object' && v !== null &&
    typeof v.getIdToken === 'function' && typeof v.getAccessToken === 'function' &&
    typeof v.getRefreshToken === 'function'
  )
}

function authorize(cfg: InternalAxiosRequestConfig, idToken: string): void {
  const headers = AxiosHeaders.from(cfg.headers)
  headers.set('Authorization', credentialHeader(idToken))
  // Multipart bodies carry their own type (and boundary), chosen by the browser.
  if (!headers.has('Content-Type') && !(typeof FormData !== 'undefined' && cfg.data instanceof FormData)) {
    headers.set('Content-Type', 'application/json')
  }
  cfg.headers = headers
}

type Stage = 'request' | 'response'

export function createServiceClient(baseURL: string, deps: ServiceClientDeps): AxiosInstance {
  // No time limit: answers of the assistant services can take long.
  const api = axios.create({ baseURL, timeout: 0, ...(deps.adapter ? { adapter: deps.adapter } : {}) })
  let refreshing = false
  let queue: Waiter[] = []

  const drain = (each: (w: Waiter) => void) => {
    const waiting = queue
    queue = []
    for (const w of waiting) each(w)
  }

  const waitForRefresh = () =>
    new Promise<string>((resume, fail) => {
      queue.push({ resume, fail })
    })

  const findSession = async () => deps.currentSession() ?? (await deps.storedSession())

  // Runs one renewal and settles every request that waited for it.
  async function renew(stage: Stage, known?: Session): Promise<string> {
    refreshing = true
    try {
      const session = known ?? (await findSession())
      if (!session) throw new Error('No session found for token refresh')
      const fresh = await deps.refreshSession(session.username, session.refreshToken)
      if (!isUserPoolSession(fresh)) {
        throw new Error(stage === 'request' ? 'Failed to refresh token' : 'Failed to refresh token after 401/403')
      }
      // The sign-in data stays that of the sign-in; only the tokens change.
      await deps.saveSession(fresh, session.username as string, session.userId as string, session.workspaceId as number)
      await deps.reloadSession()
      const idToken = fresh.getIdToken().getJwtToken()
      drain((w) => w.resume(idToken))
      return idToken
    } catch (err) {
      console.error(stage === 'request' ? '❌ Token refresh failed:' : '❌ Token refresh failed after 401/403:', loggableError(err))
      drain((w) => w.fail(err))
      if (stage === 'response') deps.clearSessionState()
      try {
        await deps.logout()
      } catch (logoutErr) {
        console.error('Failed to log out:', logoutErr)
      }
      throw err
    } finally {
      refreshing = false
    }
  }

  api.interceptors.request.use(
    async (cfg) => {
      let reported = false
      try {
        const session = await findSession()
        if (!session) {
          reported = true
          throw new Error('No session found')
        }
        if (!session.idToken) {
          reported = true
          throw new Error('No ID token found in session')
        }
        let idToken = session.idToken
        if (isJwtExpired(idToken)) {
          console.log('🔄 Token expired, attempting refresh...')
          // A failed renewal has been reported where it happened.
          reported = true
          idToken = refreshing ? await waitForRefresh() : await renew('request', session)
          reported = false
        }
        authorize(cfg, idToken)
        return cfg
      } catch (err) {
        if (!reported) console.error('🚀 ~ Request interceptor error:', loggableError(err))
        throw err
      }
    },
    (err: unknown) => {
      console.error('🚀 ~ Request interceptor setup error:', loggableError(err))
      return Promise.reject(err)
    },
  )

  api.interceptors.response.use(
    (response) => response,
    async (error: AxiosError) => {
      const original = error.config as RetryableConfig | undefined
      const status = error.response?.status
      if (!original || (status !== 401 && status !== 403) || original._retry) throw error
      if (refreshing) {
        // Sent again with the new token; a further refusal may start its own renewal.
        const idToken = await waitForRefresh()
        authorize(original, idToken)
        return api(original)
      }
      original._retry = true
      const idToken = await renew('response')
      authorize(original, idToken)
      return api(original)
    },
  )

  return api
}
