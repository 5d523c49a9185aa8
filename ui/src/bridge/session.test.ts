import { beforeEach, describe, expect, it, vi } from 'vitest'
import { forgetSessionStore, sessionStore, type UserPoolSession } from './session'
import { useSessionStore } from './session.store'
import { fail, installFakeTransport, type FakeTransport } from '../test/fakeTransport'

let fake: FakeTransport
let stored: Record<string, unknown>

// A store plugin over an in-memory object, answering the way the host does.
function storePlugin(f: FakeTransport) {
  stored = {}
  f.on('plugin:store|load', ({ path }) => (path === '.session' ? 7 : 8))
    .on('plugin:store|get', ({ rid, key }) => {
      expect(rid).toBe(7)
      const k = key as string
      return k in stored ? [stored[k], true] : [null, false]
    })
    .on('plugin:store|set', ({ key, value }) => void (stored[key as string] = value))
    .on('plugin:store|delete', ({ key }) => delete stored[key as string])
    .on('plugin:store|save', () => null)
}

const pool: UserPoolSession = {
  getAccessToken: () => ({ getJwtToken: () => 'access.jwt' }),
  getIdToken: () => ({ getJwtToken: () => 'id.jwt', getExpiration: () => 1_900_000_000 }),
  getRefreshToken: () => ({ getToken: () => 'refresh' }),
}

beforeEach(() => {
  fake = installFakeTransport()
  storePlugin(fake)
  forgetSessionStore()
  useSessionStore.setState({ session: undefined })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('session persistence', () => {
  it('a fresh installation has no session', async () => {
    await sessionStore.open()
    await expect(sessionStore.getSession()).resolves.toBeUndefined()
    await useSessionStore.getState().init()
    expect(useSessionStore.getState().session).toBeUndefined()
  })

  it('setSession stores the full record and saves at once', async () => {
    await sessionStore.open()
    await sessionStore.setSession(pool, 'ada@example.com', 'u-1', 42)
    expect(fake.names().slice(-2)).toEqual(['plugin:store|set', 'plugin:store|save'])
    // Key order is part of the stored form.
    expect(Object.keys(stored.userSession as object)).toEqual([
      'accessToken', 'expireAt', 'idToken', 'refreshToken', 'userId', 'username', 'workspaceId',
    ])
    expect(stored.userSession).toEqual({
      accessToken: 'access.jwt', expireAt: 1_900_000_000, idToken: 'id.jwt', refreshToken: 'refresh',
      userId: 'u-1', username: 'ada@example.com', workspaceId: 42,
    })
    await useSessionStore.getState().init()
    expect(useSessionStore.getState().session?.userId).toBe('u-1')
  })

  it('state clearSession drops the session at once and deletes then saves', async () => {
    stored.userSession = { idToken: 'x' }
    await useSessionStore.getState().init()
    useSessionStore.getState().clearSession()
    expect(useSessionStore.getState().session).toBeUndefined()
    await vi.waitFor(() => expect(fake.names().slice(-2)).toEqual(['plugin:store|delete', 'plugin:store|save']))
    expect(stored).toEqual({})
  })

  it.each([
    ['null', null],
    ['a string', 'token'],
    ['an array', [1, 2]],
  ])('a stored value that is %s reads as no session', async (_n, value) => {
    stored.userSession = value
    await expect(sessionStore.getSession()).resolves.toBeUndefined()
  })

  it('a failing store read leaves the session absent without throwing', async () => {
    fake.on('plugin:store|get', fail('credential store locked'))
    await expect(useSessionStore.getState().init()).resolves.toBeUndefined()
    expect(useSessionStore.getState().session).toBeUndefined()
  })

  it('opening reports a store that cannot be opened', async () => {
    fake.on('plugin:store|load', fail('Secret Service not available'))
    await expect(sessionStore.open()).rejects.toBe('Secret Service not available')
  })
})
