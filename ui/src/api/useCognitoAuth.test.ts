import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook } from '@testing-library/react'
import { LAST_USER_KEY, resetIdentityForTests } from './cognito'
import { useCognitoAuth } from './useCognitoAuth'

beforeEach(() => {
  resetIdentityForTests()
  localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('identity client without a pool round trip', () => {
  it.each([
    ['nothing at all', undefined, undefined],
    ['a username only', 'ada@example.com', undefined],
    ['a refresh token only', undefined, 'refresh-1'],
  ])('refreshSession with %s and no earlier login fails and clears loading', async (_n, username, token) => {
    const { result } = renderHook(() => useCognitoAuth())
    let failure: unknown
    await act(async () => {
      failure = await result.current.refreshSession(username, token).catch((e: unknown) => e)
    })
    expect((failure as Error).message).toBe('No user or refresh token provided')
    expect(result.current.error).toBe('No user or refresh token provided')
    expect(result.current.loading).toBe(false)
  })

  it('verifyOTP without a user sets "No user to verify" and yields nothing', async () => {
    const { result } = renderHook(() => useCognitoAuth())
    let answer: unknown = 'unset'
    await act(async () => {
      answer = await result.current.verifyOTP('123456')
    })
    expect(answer).toBeUndefined()
    expect(result.current.error).toBe('No user to verify')
  })

  it('logout forgets the remembered user once and says whether there was one', async () => {
    const { result } = renderHook(() => useCognitoAuth())
    await expect(result.current.logout()).resolves.toBe(false)
    localStorage.setItem(LAST_USER_KEY, 'ada@example.com')
    await expect(result.current.logout()).resolves.toBe(true)
    expect(localStorage.getItem(LAST_USER_KEY)).toBeNull()
    await expect(result.current.logout()).resolves.toBe(false)
  })
})
