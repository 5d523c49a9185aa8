import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook } from '@testing-library/react'
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport'
import { queryWrapper } from '../../test/queryWrapper'
import { useSessionStore } from '../../bridge/session.store'
import { useScreenshot } from './useScreenshot'
import { useTokens } from './useTokens'

const post = vi.fn()
vi.mock('../../api/useAppClient', () => ({ useChatApi: () => ({ api: { post } }) }))

let fake: FakeTransport
const PNG = btoa('\x89PNG\r\n\x1a\n')

beforeEach(() => {
  fake = installFakeTransport()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
  URL.createObjectURL = vi.fn((b: Blob) => `blob:shot-${(b as Blob).size}-${Math.random()}`)
  URL.revokeObjectURL = vi.fn()
})

describe('useScreenshot', () => {
  it('puts each shot first and yields it; a failed capture yields nothing', async () => {
    let n = 0
    fake.on('screenshot_all', () => {
      n += 1
      if (n === 2) throw 'Failed to capture screen!'
      return { data: PNG, timestamp: 1000 * n }
    })
    const { Wrapper } = queryWrapper()
    const { result, unmount } = renderHook(() => useScreenshot(), { wrapper: Wrapper })
    const got = []
    for (let i = 0; i < 3; i++) got.push(await act(() => result.current.takeScreenShot.mutateAsync()))
    expect(got).toEqual([{ data: PNG, timestamp: 1000 }, null, { data: PNG, timestamp: 3000 }])
    expect(result.current.shotHistory.map((s) => s.timestamp)).toEqual([3000, 1000])
    expect(result.current.shotHistory[0]!.url).toMatch(/^blob:shot-8-/)
    expect(console.error).toHaveBeenCalledTimes(1)
    unmount()
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(2)
  })
})

describe('useTokens', () => {
  it('posts trace id, user and workspace in that order, read at the moment of the call', async () => {
    post.mockResolvedValue({ data: { result: 'ok' } })
    useSessionStore.setState({ session: { userId: 'u-1', workspaceId: 7, idToken: 'secret' } })
    const { Wrapper } = queryWrapper()
    const { result } = renderHook(() => useTokens(), { wrapper: Wrapper })
    useSessionStore.setState({ session: { userId: 'u-2', workspaceId: 8, idToken: 'secret' } })
    await act(() => result.current.updateAiUsage.mutateAsync('trace-9'))
    expect(post).toHaveBeenCalledExactlyOnceWith('/set/tokens', { trace_id: 'trace-9', user_id: 'u-2', workspaceid: 8 })
    expect(Object.keys(post.mock.calls[0]![1] as object)).toEqual(['trace_id', 'user_id', 'workspaceid'])
  })
})
