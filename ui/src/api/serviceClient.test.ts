import { beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { AxiosError, AxiosHeaders, type AxiosAdapter, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios'
import type { Session, UserPoolSession } from '../bridge/session'
import { createServiceClient, type ServiceClientDeps } from './serviceClient'
import { fakeJwt, nowSeconds } from './testTokens'

const EXPIRED = fakeJwt({ exp: nowSeconds() - 1, n: 'old' })
const FRESH = fakeJwt({ exp: nowSeconds() + 3600, n: 'new' })
const VALID_BUT_REVOKED = fakeJwt({ exp: nowSeconds() + 3600, n: 'revoked' })

const poolSession = (idToken: string): UserPoolSession => ({
  getAccessToken: () => ({ getJwtToken: () => 'access' }),
  getIdToken: () => ({ getJwtToken: () => idToken, getExpiration: () => nowSeconds() + 3600 }),
  getRefreshToken: () => ({ getToken: () => 'refresh-1' }),
})

const signedIn = (idToken: string): Session => ({
  accessToken: 'access', expireAt: 0, idToken, refreshToken: 'refresh-1',
  userId: 'u-7', username: 'ada@example.com', workspaceId: 4101,
})

// A service that accepts only the tokens in `accepted` and answers every request it gets.
interface FakeService {
  accepted: Set<string>
  seen: { url: string; auth: string | undefined; contentType: string | undefined }[]
  statusFor?: (cfg: InternalAxiosRequestConfig) => number | undefined
  adapter: AxiosAdapter
}

function fakeService(accepted: string[]): FakeService {
  const svc: FakeService = {
    accepted: new Set(accepted),
    seen: [],
    adapter: async (cfg) => {
      const headers = AxiosHeaders.from(cfg.headers)
      const auth = headers.get('Authorization') as string | undefined
      svc.seen.push({ url: cfg.url ?? '', auth, contentType: headers.get('Content-Type') as string | undefined })
      const token = auth?.replace('type=user_token;token=', '') ?? ''
      const status = svc.statusFor?.(cfg) ?? (svc.accepted.has(token) ? 200 : 401)
      const response: AxiosResponse = { data: { ok: status === 200, url: cfg.url }, status, statusText: '', headers: {}, config: cfg }
      if (status >= 200 && status < 300) return response
      throw new AxiosError(`Request failed with status code ${status}`, 'ERR_BAD_REQUEST', cfg, null, response)
    },
  }
  return svc
}

interface World {
  deps: ServiceClientDeps
  state: { session: Session | undefined }
  stored: { session: Session | undefined }
  refresh: Mock<(u?: string, t?: string) => Promise<unknown>>
  logout: Mock<() => Promise<void>>
  saved: unknown[][]
}

// Session state and store as the bridge keeps them; the identity client and logout scripted.
function world(svc: FakeService, initial: Session | undefined, refresh: (u?: string, t?: string) => Promise<unknown>): World {
  const state = { session: initial }
  const stored = { session: initial }
  const saved: unknown[][] = []
  const w: World = {
    state,
    stored,
    saved,
    refresh: vi.fn(refresh),
    logout: vi.fn(async () => {
      stored.session = undefined
    }),
    deps: undefined as unknown as ServiceClientDeps,
  }
  w.deps = {
    currentSession: () => state.session,
    storedSession: async () => stored.session,
    saveSession: async (fresh, username, userId, workspaceId) => {
      saved.push([fresh.getIdToken().getJwtToken(), username, userId, workspaceId])
      stored.session = { ...signedIn(fresh.getIdToken().getJwtToken()), username, userId, workspaceId }
    },
    reloadSession: async () => {
      state.session = stored.session
    },
    clearSessionState: () => {
      state.session = undefined
    },
    refreshSession: (u, t) => w.refresh(u, t),
    logout: () => w.logout(),
    adapter: svc.adapter,
  }
  return w
}

// A refresh that finishes only when the test lets it.
function gate<T>() {
  let open!: (v: T) => void
  let shut!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    open = res
    shut = rej
  })
  return { promise, open, shut }
}

let logs: { error: Mock<(...args: unknown[]) => void>; log: Mock<(...args: unknown[]) => void> }

beforeEach(() => {
  logs = {
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
  }
})

const errorLines = (): unknown[] => logs.error.mock.calls.map((c) => c[0])

describe('expired id token before sending', () => {
  it('many simultaneous requests share one refresh and all go out with the new token', async () => {
    const svc = fakeService([FRESH])
    const g = gate<unknown>()
    const w = world(svc, signedIn(EXPIRED), () => g.promise)
    const api = createServiceClient('http://127.0.0.1:9/api/v1', w.deps)

    const calls = ['/a', '/b', '/c', '/d', '/e'].map((p) => api.get(p))
    await vi.waitFor(() => expect(w.refresh).toHaveBeenCalledTimes(1))
    expect(svc.seen).toEqual([]) // nothing leaves before the token is renewed
    g.open(poolSession(FRESH))

    const answers = await Promise.all(calls)
    expect(answers.map((a) => a.status)).toEqual([200, 200, 200, 200, 200])
    expect(w.refresh).toHaveBeenCalledTimes(1)
    expect(w.refresh).toHaveBeenCalledWith('ada@example.com', 'refresh-1')
    expect(svc.seen.map((s) => s.auth)).toEqual(Array(5).fill(`type=user_token;token=${FRESH}`))
    // The renewed record keeps the sign-in's username, user id and workspace.
    expect(w.saved).toEqual([[FRESH, 'ada@example.com', 'u-7', 4101]])
    expect(w.state.session?.idToken).toBe(FRESH)
    expect(logs.log).toHaveBeenCalledWith('🔄 Token expired, attempting refresh...')
    expect(w.logout).not.toHaveBeenCalled()
  })

  it('a failed refresh fails every waiting request with the same error and logs out once', async () => {
    const svc = fakeService([FRESH])
    const g = gate<unknown>()
    const w = world(svc, signedIn(EXPIRED), () => g.promise)
    const api = createServiceClient('http://127.0.0.1:9/api/v1', w.deps)

    const calls = ['/a', '/b', '/c', '/d'].map((p) => api.get(p).then(() => 'sent', (e: unknown) => e))
    await vi.waitFor(() => expect(w.refresh).toHaveBeenCalledTimes(1))
    const rejected = Object.assign(new Error('Invalid Refresh Token'), { code: 'NotAuthorizedException' })
    g.shut(rejected)

    const outcomes = await Promise.all(calls)
    expect(outcomes).toEqual([rejected, rejected, rejected, rejected])
    expect(outcomes.every((o) => o === rejected)).toBe(true)
    expect(w.logout).toHaveBeenCalledTimes(1)
    expect(svc.seen).toEqual([])
    expect(errorLines().filter((l) => l === '❌ Token refresh failed:')).toHaveLength(1)
    expect(errorLines()).not.toContain('🚀 ~ Request interceptor error:')
  })

  it('a refresh that yields no session is the failure "Failed to refresh token"', async () => {
    const svc = fakeService([FRESH])
    const w = world(svc, signedIn(EXPIRED), async () => undefined)
    const api = createServiceClient('http://127.0.0.1:9', w.deps)
    await expect(api.get('/x')).rejects.toThrow('Failed to refresh token')
    expect(w.logout).toHaveBeenCalledTimes(1)
  })

  it('after a failed refresh the next request may try again', async () => {
    const svc = fakeService([FRESH])
    let attempt = 0
    const w = world(svc, signedIn(EXPIRED), async () => {
      attempt++
      if (attempt === 1) throw new Error('Network error')
      return poolSession(FRESH)
    })
    w.logout.mockImplementation(async () => {}) // keep the session so the retry has one
    const api = createServiceClient('http://127.0.0.1:9', w.deps)
    await expect(api.get('/x')).rejects.toThrow('Network error')
    await expect(api.get('/x')).resolves.toMatchObject({ status: 200 })
  })
})

describe('refused requests (401 and 403)', () => {
  it.each([401, 403])('a %i is refreshed once and sent again; the same answer again goes to the caller', async (status) => {
    const svc = fakeService([])
    svc.statusFor = () => status
    const w = world(svc, signedIn(VALID_BUT_REVOKED), async () => poolSession(FRESH))
    const api = createServiceClient('http://127.0.0.1:9', w.deps)

    const err = await api.get('/x').catch((e: unknown) => e)
    expect((err as AxiosError).response?.status).toBe(status)
    expect(w.refresh).toHaveBeenCalledTimes(1)
    expect(svc.seen.map((s) => s.auth)).toEqual([
      `type=user_token;token=${VALID_BUT_REVOKED}`,
      `type=user_token;token=${FRESH}`,
    ])
    expect(w.logout).not.toHaveBeenCalled()
  })

  it('refused requests arriving during a refresh wait for it and are resent with the new token', async () => {
    const svc = fakeService([FRESH])
    const g = gate<unknown>()
    const w = world(svc, signedIn(VALID_BUT_REVOKED), () => g.promise)
    const api = createServiceClient('http://127.0.0.1:9', w.deps)

    const calls = ['/a', '/b', '/c'].map((p) => api.get(p))
    await vi.waitFor(() => expect(svc.seen).toHaveLength(3))
    await vi.waitFor(() => expect(w.refresh).toHaveBeenCalledTimes(1))
    g.open(poolSession(FRESH))
    const answers = await Promise.all(calls)
    expect(answers.map((a) => a.status)).toEqual([200, 200, 200])
    expect(w.refresh).toHaveBeenCalledTimes(1)
    expect(svc.seen.slice(3).map((s) => s.auth)).toEqual(Array(3).fill(`type=user_token;token=${FRESH}`))
  })

  it('a refresh failing after a refusal clears the session state, fails the waiters and logs out once', async () => {
    const svc = fakeService([])
    const g = gate<unknown>()
    const w = world(svc, signedIn(VALID_BUT_REVOKED), () => g.promise)
    const api = createServiceClient('http://127.0.0.1:9', w.deps)

    const calls = ['/a', '/b', '/c'].map((p) => api.get(p).catch((e: unknown) => e))
    await vi.waitFor(() => expect(svc.seen).toHaveLength(3))
    const rejected = new Error('Refresh Token has expired')
    g.shut(rejected)
    expect(await Promise.all(calls)).toEqual([rejected, rejected, rejected])
    expect(w.state.session).toBeUndefined()
    expect(w.logout).toHaveBeenCalledTimes(1)
    expect(errorLines().filter((l) => l === '❌ Token refresh failed after 401/403:')).toHaveLength(1)
  })

  it.each([
    ['a server error', 500],
    ['a missing resource', 404],
  ])('%s goes to the caller unchanged, without a refresh', async (_n, status) => {
    const svc = fakeService([FRESH])
    svc.statusFor = () => status
    const w = world(svc, signedIn(FRESH), async () => poolSession(FRESH))
    const api = createServiceClient('http://127.0.0.1:9', w.deps)
    const err = await api.get('/x').catch((e: unknown) => e)
    expect((err as AxiosError).response?.status).toBe(status)
    expect(w.refresh).not.toHaveBeenCalled()
    expect(svc.seen).toHaveLength(1)
  })
})

describe('sessions and headers', () => {
  it.each([
    ['no session anywhere', undefined, 'No session found'],
    ['a session without an id token', { ...signedIn(FRESH), idToken: undefined }, 'No ID token found in session'],
  ])('%s fails the request, sends nothing and does not log out', async (_n, session, message) => {
    const svc = fakeService([FRESH])
    const w = world(svc, session, async () => poolSession(FRESH))
    const api = createServiceClient('http://127.0.0.1:9', w.deps)
    await expect(api.get('/x')).rejects.toThrow(message)
    expect(svc.seen).toEqual([])
    expect(w.refresh).not.toHaveBeenCalled()
    expect(w.logout).not.toHaveBeenCalled()
  })

  it('falls back to the stored session when the state has none yet', async () => {
    const svc = fakeService([FRESH])
    const w = world(svc, undefined, async () => poolSession(FRESH))
    w.stored.session = signedIn(FRESH)
    const api = createServiceClient('http://127.0.0.1:9', w.deps)
    await expect(api.get('/x')).resolves.toMatchObject({ status: 200 })
  })

  it('sends JSON bodies as JSON and leaves multipart bodies their own type', async () => {
    const svc = fakeService([FRESH])
    const w = world(svc, signedIn(FRESH), async () => poolSession(FRESH))
    const api = createServiceClient('http://127.0.0.1:9', w.deps)
    await api.post('/json', { a: 1 })
    const form = new FormData()
    form.append('file', new Blob(['x']), 'cv.pdf')
    await api.post('/multipart', form)
    expect(svc.seen[0]?.contentType).toBe('application/json')
    expect(svc.seen[1]?.contentType ?? '').not.toContain('application/json')
  })
})
