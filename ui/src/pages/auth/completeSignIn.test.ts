import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { UserPoolSession } from '../../bridge/session'
import { forgetSessionStore } from '../../bridge/session'
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport'
import { completeSignIn } from './completeSignIn'

const lookups = vi.hoisted(() => ({ userId: vi.fn(), workspaces: vi.fn() }))
vi.mock('../../api/useAccountApi', () => ({
  getUserId: lookups.userId,
  getUserWorkspaces: lookups.workspaces,
}))

const pool: UserPoolSession = {
  getAccessToken: () => ({ getJwtToken: () => 'a.b.c' }),
  getIdToken: () => ({ getJwtToken: () => 'id.token.x', getExpiration: () => 1_900_000_000 }),
  getRefreshToken: () => ({ getToken: () => 'r' }),
}

let fake: FakeTransport
let stored: Record<string, unknown>

beforeEach(() => {
  fake = installFakeTransport()
  stored = {}
  fake.on('plugin:store|load', () => 1).on('plugin:store|set', ({ key, value }) => void (stored[key as string] = value))
  forgetSessionStore()
  lookups.userId.mockReset()
  lookups.workspaces.mockReset()
})

describe('finishing a sign-in', () => {
  it.each([
    ['an empty user id', '', [{ id: 4101 }]],
    ['no user id', undefined, [{ id: 4101 }]],
    ['no workspaces', 'u-1', []],
    ['a missing workspace list', 'u-1', undefined],
    ['a workspace id that is not a number', 'u-1', [{ id: '4101' }]],
  ])('%s fails with "Failed to fetch user information" and stores nothing', async (_n, userId, workspaces) => {
    lookups.userId.mockResolvedValue(userId)
    lookups.workspaces.mockResolvedValue(workspaces)
    await expect(completeSignIn(pool, 'ada@example.com')).rejects.toThrow('Failed to fetch user information')
    expect(fake.names()).toEqual([])
  })

  it('looks up with the id token, stores the record with the first workspace, saves, then opens main', async () => {
    lookups.userId.mockResolvedValue('u-1')
    lookups.workspaces.mockResolvedValue([{ id: 7 }, { id: 8 }])
    await completeSignIn(pool, 'ada@example.com')
    expect(lookups.userId).toHaveBeenCalledWith('id.token.x')
    expect(lookups.workspaces).toHaveBeenCalledWith('id.token.x')
    expect(fake.names()).toEqual(['plugin:store|load', 'plugin:store|set', 'plugin:store|save', 'go_to_main'])
    expect(stored.userSession).toMatchObject({ username: 'ada@example.com', userId: 'u-1', workspaceId: 7 })
  })

  it('a failing look-up stops before anything is stored', async () => {
    lookups.userId.mockRejectedValue(new Error('Network Error'))
    await expect(completeSignIn(pool, 'ada@example.com')).rejects.toThrow('Network Error')
    expect(lookups.workspaces).not.toHaveBeenCalled()
    expect(fake.names()).toEqual([])
  })
})
