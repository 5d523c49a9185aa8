import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook } from '@testing-library/react'
import { useSessionStore } from '../../bridge/session.store'
import { FakeWebSocket, installFakeWebSocket } from '../../test/fakeWebSocket'
import { useWsInterviewee } from '../useWsInterviewee'
import { socketUrl } from './useAnswerSocket'

const report = vi.fn()
vi.mock('../live/useTokens', () => ({ useTokens: () => ({ updateAiUsage: { mutate: report } }) }))

const realWebSocket = globalThis.WebSocket
beforeEach(() => {
  installFakeWebSocket()
  report.mockReset()
  useSessionStore.setState({ session: { idToken: 'id.token.sig', userId: 'u', workspaceId: 1 } })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  globalThis.WebSocket = realWebSocket
  vi.useRealTimers()
})

function connected(onImageAnalysis = vi.fn()) {
  const hook = renderHook(() => useWsInterviewee('s-1', 'go', 3, onImageAnalysis))
  act(() => hook.result.current.connect())
  const socket = FakeWebSocket.last()
  act(() => socket.open())
  const receive = (...frames: unknown[]) => act(() => frames.forEach((f) => socket.receive(f)))
  return { ...hook, socket, receive, onImageAnalysis }
}

describe('address', () => {
  it('encodes each value so none can rewrite the address', () => {
    expect(socketUrl('ws://h', 'a&b=c#d', 'c++', 'x.y_z-1')).toBe(
      'ws://h/ws-v2?session_id=a%26b%3Dc%23d&coding_language=c%2B%2B&token=x.y_z-1',
    )
    const { socket } = connected()
    expect(socket.url).toBe('ws://127.0.0.1:8093/ws-v2?session_id=s-1&coding_language=go&token=id.token.sig')
  })

  it.each([
    ['no session id', undefined, 'tok', 'Session ID is required'],
    ['no id token', 's-1', undefined, 'User Token is required'],
  ])('%s: an error and no socket', (_, sessionId, idToken, text) => {
    useSessionStore.setState({ session: { idToken } })
    const { result } = renderHook(() => useWsInterviewee(sessionId))
    act(() => result.current.connect())
    expect(result.current.error).toBe(text)
    expect(FakeWebSocket.all).toEqual([])
  })
})

describe('dispatch', () => {
  it('streams an answer, then the final moves it to the list with one usage report', () => {
    const { result, receive } = connected()
    receive({ type: 'ai_start' }, { type: 'ai_streaming', speaker_id: 'AI', text: 'A closure ' })
    expect(result.current.isAiStreaming).toBe(true)
    receive({ type: 'ai_streaming', speaker_id: 'AI', text: 'keeps its scope.' })
    expect(result.current.aiStreamingMessage).toBe('A closure keeps its scope.')
    receive({ message_type: 'AI', content_text: 'A closure keeps its scope.', trace_id: 't-1' })
    expect(result.current.isAiStreaming).toBe(false)
    expect(result.current.aiStreamingMessage).toBe('')
    expect(result.current.aiMessages).toEqual([
      { id: 1, type: 'ai_response', content: 'A closure keeps its scope.', traceId: 't-1', timestamp: expect.any(Date) },
    ])
    expect(report).toHaveBeenCalledExactlyOnceWith('t-1')
  })

  it('a frame with both keys is handled by its type alone; trace ids report whatever the frame', () => {
    const { result, receive } = connected()
    receive({ type: 'ai_start', message_type: 'AI', content_text: 'no', trace_id: 't-2' })
    expect(result.current.isAiStreaming).toBe(true)
    expect(result.current.aiMessages).toEqual([])
    receive({ type: 'unknown', trace_id: 't-3' }, { trace_id: 't-4' })
    expect(report.mock.calls).toEqual([['t-2'], ['t-3'], ['t-4']])
  })

  it.each([
    ['a chunk from another speaker', { type: 'ai_streaming', speaker_id: 'VisionAI', text: 'x' }],
    ['a vision chunk from another speaker', { type: 'ai_response', speaker_id: 'AI', text: 'x' }],
    ['an unknown type', { type: 'others_ai_start' }],
    ['an unknown message type', { message_type: 'OthersAIResponse', content_text: 'x' }],
    ['an inherited name', { message_type: 'constructor' }],
    ['neither key', { content_text: 'x' }],
    ['not an object', [1, 2]],
  ])('%s changes nothing', (_, frame) => {
    const { result, receive } = connected()
    receive({ type: 'ai_start' }, { type: 'ai_streaming', speaker_id: 'AI', text: 'so far' })
    const before = { ...result.current }
    receive(frame)
    expect(result.current.aiStreamingMessage).toBe(before.aiStreamingMessage)
    expect(result.current.aiMessages).toBe(before.aiMessages)
    expect(result.current.codeMessages).toBe(before.codeMessages)
    expect(result.current.error).toBeNull()
  })

  it('screenshots, image analysis and code answers share one id counter', () => {
    const { result, receive, onImageAnalysis } = connected()
    receive(
      { type: 'coding_ai_start' },
      { type: 'coding_ai_response', text: '```go\nfunc main() {}\n```' },
      { type: 'vision_ai_start' },
      { type: 'ai_response', speaker_id: 'VisionAI', text: 'A PNG' },
      { message_type: 'ImageAnalysisResult', image_caption: 'Screen', image_content: '1920x1080 RGBA' },
      { message_type: 'VisionAI', content_text: 'A PNG of the screen', trace_id: 't-5' },
    )
    expect(result.current.codeMessages).toEqual([{ id: 1, type: 'coding_ai_response', text: '```go\nfunc main() {}\n```', timestamp: expect.any(Date) }])
    expect(onImageAnalysis).toHaveBeenCalledExactlyOnceWith({ id: 2, type: 'image_analysis', caption: 'Screen', content: '1920x1080 RGBA', timestamp: expect.any(Date) })
    expect(result.current.aiMessages.map((m) => [m.id, m.type, m.content])).toEqual([[3, 'vision_response', 'A PNG of the screen']])
  })

  it('invalid JSON sets the parse error and drops the frame', () => {
    const { result, receive } = connected()
    receive('{not json')
    expect(result.current.error).toBe('Failed to parse server response')
    expect(result.current.canSendAutomatically()).toBe(false)
  })
})

describe('sending', () => {
  it('a question goes out unchanged and empties an answer in progress', () => {
    const { result, receive, socket } = connected()
    receive({ type: 'ai_start' }, { type: 'ai_streaming', speaker_id: 'AI', text: 'half an ans' })
    act(() => expect(result.current.sendTextMessage('  Why Go?  ')).toBe(true))
    expect(socket.sent).toEqual([{ message_type: 'Interviewer', content_text: '  Why Go?  ', content_image: 'None' }])
    expect(Object.keys(socket.sent[0] as object)).toEqual(['message_type', 'content_text', 'content_image'])
    expect(result.current.messages).toEqual([{ id: 1, type: 'user_text', content: '  Why Go?  ', timestamp: expect.any(Date) }])
    expect(result.current.aiStreamingMessage).toBe('')
    receive({ type: 'ai_streaming', speaker_id: 'AI', text: 'wer' }, { message_type: 'AI', content_text: 'half an answer' })
    expect(result.current.aiMessages.at(-1)?.content).toBe('half an answer')
  })

  it('a screenshot goes out without its data-URL prefix; the item keeps what was given', () => {
    const { result, socket } = connected()
    act(() => expect(result.current.sendImageMessage('data:image/png;base64,iVBOR')).toBe(true))
    act(() => expect(result.current.sendImageMessage('iVBOR2')).toBe(true))
    expect(socket.sent).toEqual([
      { message_type: 'Vision', content_text: 'None', content_image: 'iVBOR' },
      { message_type: 'Vision', content_text: 'None', content_image: 'iVBOR2' },
    ])
    expect(result.current.messages.map((m) => [m.type, m.content])).toEqual([
      ['user_image', 'data:image/png;base64,iVBOR'],
      ['user_image', 'iVBOR2'],
    ])
  })

  it.each([
    ['a question while closed', false, (h: Hook) => h.sendTextMessage('hi'), 'Not connected to server'],
    ['a blank question', true, (h: Hook) => h.sendTextMessage(' \t '), 'Message cannot be empty'],
    ['an image while closed', false, (h: Hook) => h.sendImageMessage('iVBOR'), 'Not connected to server'],
    ['no image data', true, (h: Hook) => h.sendImageMessage(''), 'Image data is required'],
    ['a question the socket refuses', 'failing', (h: Hook) => h.sendTextMessage('hi'), 'Failed to send message'],
    ['an image the socket refuses', 'failing', (h: Hook) => h.sendImageMessage('iVBOR'), 'Failed to send image'],
  ] as const)('%s is refused with its error', (_, open, send, text) => {
    const { result, socket } = connected()
    if (!open) act(() => result.current.disconnect())
    socket.failSend = open === 'failing'
    act(() => expect(send(result.current)).toBe(false))
    expect(result.current.error).toBe(text)
    expect(result.current.messages).toEqual([])
    // A later successful send clears the error again.
    if (open) {
      socket.failSend = false
      act(() => expect(result.current.sendTextMessage('next')).toBe(true))
      expect(result.current.error).toBeNull()
    }
  })
})

type Hook = ReturnType<typeof useWsInterviewee>

describe('connection life', () => {
  it('1006 → attempts after 2, 4 and 6 s; the third failure gives the max text and no more', () => {
    vi.useFakeTimers()
    const { result, socket } = connected()
    act(() => socket.drop(1006))
    expect(result.current.isConnected).toBe(false)
    for (const wait of [2000, 4000, 6000]) {
      const made = FakeWebSocket.all.length
      act(() => vi.advanceTimersByTime(wait - 1))
      expect(FakeWebSocket.all.length).toBe(made)
      act(() => vi.advanceTimersByTime(1))
      expect(FakeWebSocket.all.length).toBe(made + 1)
      act(() => FakeWebSocket.last().drop(1006))
    }
    expect(result.current.error).toBe('Max reconnect attempts reached')
    act(() => vi.advanceTimersByTime(60_000))
    expect(FakeWebSocket.all.length).toBe(4)
  })

  it('a successful attempt starts the count again', () => {
    vi.useFakeTimers()
    const { result, socket } = connected()
    act(() => socket.drop(1006))
    act(() => vi.advanceTimersByTime(2000))
    act(() => FakeWebSocket.last().drop(1006))
    act(() => vi.advanceTimersByTime(4000))
    act(() => FakeWebSocket.last().open())
    expect(result.current.isConnected).toBe(true)
    act(() => FakeWebSocket.last().drop(1011))
    const made = FakeWebSocket.all.length
    act(() => vi.advanceTimersByTime(2000))
    expect(FakeWebSocket.all.length).toBe(made + 1)
  })

  it('a server close with 1000 is not retried', () => {
    vi.useFakeTimers()
    const { socket } = connected()
    act(() => socket.drop(1000))
    act(() => vi.advanceTimersByTime(60_000))
    expect(FakeWebSocket.all.length).toBe(1)
  })

  it('Stop sends the closing frame, closes with 1000 and cancels a pending attempt', () => {
    vi.useFakeTimers()
    const { result, socket } = connected()
    act(() => result.current.disconnect())
    expect(socket.sent).toEqual([
      { message_type: 'CloseConnection', content_text: 'Frontend disconnecting - please close connection', action: 'close_session' },
    ])
    expect(socket.closedWith).toEqual([1000, 'Manual disconnect'])
    expect(result.current.isConnected).toBe(false)

    act(() => result.current.connect())
    act(() => FakeWebSocket.last().open())
    act(() => FakeWebSocket.last().drop(1006))
    act(() => result.current.disconnect())
    act(() => vi.advanceTimersByTime(60_000))
    expect(FakeWebSocket.all.length).toBe(2)
  })

  it('a socket error is kept as text; leaving the page disconnects', () => {
    const { result, socket, unmount } = connected()
    act(() => socket.fail())
    expect(result.current.error).toBe('Connection error occurred')
    unmount()
    expect(socket.closedWith).toEqual([1000, 'Manual disconnect'])
  })
})
