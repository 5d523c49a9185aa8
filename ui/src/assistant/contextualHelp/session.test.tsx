import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, renderHook, screen } from '@testing-library/react'
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport'
import { FakeWebSocket, installFakeWebSocket } from '../../test/fakeWebSocket'
import { queryWrapper } from '../../test/queryWrapper'
import { useSessionStore } from '../../bridge/session.store'
import { useIntervieweeStore } from '../interviewee.store'
import { useDeviceChoiceStore } from '../live/deviceChoice.store'
import { useWsContextualHelp } from '../useWsContextualHelp'
import { ContextualHelpSessionPage } from './ContextualHelpSessionPage'

const report = vi.hoisted(() => vi.fn())
vi.mock('../live/useTokens', () => ({ useTokens: () => ({ updateAiUsage: { mutate: report } }) }))

let fake: FakeTransport
const realWebSocket = globalThis.WebSocket

beforeEach(() => {
  fake = installFakeTransport()
  fake.on('list_mics', () => ['Built-in Mic']).on('list_audios', () => ['Speakers', 'HDMI'])
  installFakeWebSocket()
  report.mockReset()
  useSessionStore.setState({ session: { idToken: 'id.tok', userId: 'u', workspaceId: 1 } })
  useDeviceChoiceStore.setState({ deviceName: undefined })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  globalThis.WebSocket = realWebSocket
})

describe('help socket', () => {
  function connected() {
    const hook = renderHook(() => useWsContextualHelp('h-1', 'javascript'))
    act(() => hook.result.current.connect())
    const socket = FakeWebSocket.last()
    act(() => socket.open())
    const receive = (...frames: unknown[]) => act(() => frames.forEach((f) => socket.receive(f)))
    return { ...hook, socket, receive }
  }

  it('goes to the help service; a question is "Others"; a blank one is refused', () => {
    const { result, socket } = connected()
    expect(socket.url).toBe('ws://127.0.0.1:8094/ws-v2?session_id=h-1&coding_language=javascript&token=id.tok')
    act(() => void result.current.sendTextMessage('What is EBITDA?'))
    act(() => void result.current.sendTextMessage('   '))
    expect(socket.sent).toEqual([{ message_type: 'Others', content_text: 'What is EBITDA?', content_image: 'None' }])
    expect(result.current.error).toBe('Message cannot be empty')
    expect(result.current).not.toHaveProperty('codeMessages')
  })

  it('interview frames change nothing; the help names stream and end an answer', () => {
    const { result, receive } = connected()
    receive(
      { type: 'ai_start' },
      { type: 'ai_streaming', speaker_id: 'AI', text: 'interview chunk' },
      { type: 'coding_ai_start' },
      { type: 'coding_ai_response', text: '```js\n1\n```' },
      { message_type: 'AI', content_text: 'interview answer' },
    )
    expect(result.current).toMatchObject({ isAiStreaming: false, aiStreamingMessage: '', aiMessages: [] })
    receive({ type: 'others_ai_start' }, { type: 'ai_streaming', speaker_id: 'OthersAI', text: 'Earnings before ' })
    expect(result.current).toMatchObject({ isAiStreaming: true, aiStreamingMessage: 'Earnings before ' })
    receive({ message_type: 'OthersAIResponse', content_text: 'Earnings before interest.', trace_id: 't-9' })
    expect(result.current).toMatchObject({ isAiStreaming: false, aiStreamingMessage: '' })
    expect(result.current.aiMessages).toEqual([
      { id: 1, type: 'ai_response', content: 'Earnings before interest.', traceId: 't-9', timestamp: expect.any(Date) },
    ])
    expect(report).toHaveBeenCalledWith('t-9')
  })

  it('screenshot answers are as in the interview', () => {
    const { result, receive } = connected()
    receive({ type: 'vision_ai_start' }, { type: 'ai_response', speaker_id: 'VisionAI', text: 'A chart' })
    expect(result.current.aiStreamingMessage).toBe('A chart')
    receive({ message_type: 'VisionAI', content_text: 'A chart of sales.' })
    expect(result.current.aiMessages.map((m) => m.type)).toEqual(['vision_response'])
  })
})

describe('help session page', () => {
  it('system audio with the chosen device and "javascript" whatever the interview setup; only ScreenShots and AI', async () => {
    useIntervieweeStore.setState({ interviewee: { interviewtype: 'phone', resumeFile: [], jobTitle: 'x', primaryCodingLang: 'rust', resumeFileType: 'pdf' } })
    const { Wrapper } = queryWrapper()
    render(
      <Wrapper>
        <ContextualHelpSessionPage sessionId="h-1" />
      </Wrapper>,
    )
    fireEvent.change(await screen.findByRole('combobox', { name: 'Audio Device' }), { target: { value: 'HDMI' } })
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Start' })))
    expect(fake.calls.find((c) => c.cmd.startsWith('start_'))).toEqual({
      cmd: 'start_audio_transcription',
      args: { deviceName: 'HDMI', onEvent: expect.any(String) },
    })
    expect(FakeWebSocket.last().url).toContain('coding_language=javascript')
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['ScreenShots', 'AI'])
    expect(screen.getByRole('tab', { name: 'AI' }).getAttribute('aria-selected')).toBe('true')
  })
})
