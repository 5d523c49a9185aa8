import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport'
import { FakeWebSocket, installFakeWebSocket } from '../../test/fakeWebSocket'
import { queryWrapper } from '../../test/queryWrapper'
import { useSessionStore } from '../../bridge/session.store'
import { useIntervieweeStore } from '../interviewee.store'
import { useDeviceChoiceStore } from '../live/deviceChoice.store'
import { IntervieweeSessionPage } from './IntervieweeSessionPage'
import { initialInterviewee } from './interviewee.types'

const report = vi.hoisted(() => vi.fn())
vi.mock('../live/useTokens', () => ({ useTokens: () => ({ updateAiUsage: { mutate: report } }) }))
const checkSession = vi.hoisted(() => vi.fn(async () => null))
vi.mock('../history/historyRequests', () => ({ fetchSessionDetails: checkSession }))

let fake: FakeTransport
const realWebSocket = globalThis.WebSocket
const PNG = btoa('\x89PNG\r\n\x1a\n')

beforeEach(() => {
  fake = installFakeTransport()
  fake.on('list_mics', () => ['Built-in Mic', 'USB Mic']).on('list_audios', () => ['Speakers', 'HDMI'])
  fake.on('screenshot_all', () => ({ data: PNG, timestamp: 1_700_000_000_000 }))
  installFakeWebSocket()
  useSessionStore.setState({ session: { idToken: 'id.tok', userId: 'u', workspaceId: 1 } })
  useIntervieweeStore.setState({ interviewee: undefined })
  useDeviceChoiceStore.setState({ deviceName: undefined })
  URL.createObjectURL = vi.fn(() => 'blob:shot')
  URL.revokeObjectURL = vi.fn()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  globalThis.WebSocket = realWebSocket
})

function showPage() {
  const { Wrapper } = queryWrapper()
  render(
    <Wrapper>
      <IntervieweeSessionPage sessionId="sess-1" />
    </Wrapper>,
  )
}

const startCall = () => fake.calls.find((c) => c.cmd.startsWith('start_'))!
const say = (text: string) =>
  act(() => fake.send(Number(String(startCall().args.onEvent).split(':')[1]), { event: 'final', data: { timestamp: Date.now(), uuid: 'u-1', text } }))
const transcript = () => within(screen.getByTestId('transcript-list')).queryAllByText(/./, { selector: 'p' }).map((p) => p.textContent)
const questions = () => FakeWebSocket.last().sent.filter((f) => (f as { message_type: string }).message_type === 'Interviewer').map((f) => (f as { content_text: string }).content_text)

async function started() {
  showPage()
  await screen.findByText('Mic Device')
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Start' })))
}

describe('the question loop', () => {
  it('with no setup: microphone, "javascript", and Start does not wait for the socket', async () => {
    await started()
    expect(FakeWebSocket.last().url).toContain('coding_language=javascript')
    expect(startCall()).toEqual({ cmd: 'start_mic_transcription', args: { onEvent: expect.any(String) } })
    say('Heard before the socket opened')
    act(() => FakeWebSocket.last().open())
    say('Tell me about yourself')
    expect(questions()).toEqual(['Tell me about yourself'])
    expect(transcript()).toEqual(expect.arrayContaining(['Heard before the socket opened', 'Tell me about yourself']))
  })

  it('a blank final is not sent and does not hold back the next one', async () => {
    await started()
    act(() => FakeWebSocket.last().open())
    say('  ')
    say('What is a closure?')
    expect(questions()).toEqual(['What is a closure?'])
  })

  it('while an error is held, finals are shown but never sent', async () => {
    await started()
    act(() => FakeWebSocket.last().open())
    act(() => FakeWebSocket.last().receive('{broken'))
    say('Lost question')
    expect(questions()).toEqual([])
    expect(screen.getByText('Lost question')).toBeTruthy()
  })

  it('typed questions: refused while closed or blank and kept; sent ones join the transcript', async () => {
    await started()
    const input = screen.getByRole('textbox', { name: 'Question' }) as HTMLInputElement
    fireEvent.change(input, { target: { value: 'Too early' } })
    fireEvent.keyUp(input, { key: 'Enter' })
    expect(input.value).toBe('Too early')
    act(() => FakeWebSocket.last().open())
    fireEvent.change(input, { target: { value: '   ' } })
    fireEvent.click(screen.getByRole('button', { name: 'Send' }))
    expect(input.value).toBe('   ')
    fireEvent.change(input, { target: { value: 'Why Go?' } })
    fireEvent.keyUp(input, { key: 'Enter' })
    expect(input.value).toBe('')
    expect(questions()).toEqual(['Why Go?'])
    expect(screen.getByText('Why Go?')).toBeTruthy()
  })

  it('the camera sends the shot; its analysis becomes a captioned transcript entry', async () => {
    await started()
    act(() => FakeWebSocket.last().open())
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Take screenshot' })))
    expect(FakeWebSocket.last().sent.at(-1)).toEqual({ message_type: 'Vision', content_text: 'None', content_image: PNG })
    expect(screen.getByTestId('shot-count').textContent).toBe('1')
    act(() => FakeWebSocket.last().receive({ message_type: 'ImageAnalysisResult', image_caption: 'code on screen', image_content: 'A PNG of 1920x1080' }))
    expect(screen.getByText('A PNG of 1920x1080')).toBeTruthy()
    expect(screen.getByTestId('transcript-caption').textContent).toBe('code on screen')
  })

  it('answers stream into the AI tab, opened first', async () => {
    await started()
    act(() => FakeWebSocket.last().open())
    act(() => {
      FakeWebSocket.last().receive({ type: 'ai_start' })
      FakeWebSocket.last().receive({ type: 'ai_streaming', speaker_id: 'AI', text: 'Closures **capture**' })
    })
    expect(screen.getByRole('status', { name: 'Answering' })).toBeTruthy()
    expect(screen.getByText('capture')).toBeTruthy()
    act(() => FakeWebSocket.last().receive({ message_type: 'AI', content_text: 'Closures **capture** scope.', trace_id: 't' }))
    expect(screen.queryByRole('status', { name: 'Answering' })).toBeNull()
    expect(report).toHaveBeenCalledExactlyOnceWith('t')
    fireEvent.click(screen.getByRole('tab', { name: 'Code' }))
    expect(screen.getByText('No code yet')).toBeTruthy()
  })

  it('Stop closes the session, then stops the transcription', async () => {
    await started()
    const socket = FakeWebSocket.last()
    act(() => socket.open())
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Stop' })))
    expect(socket.sent.at(-1)).toMatchObject({ message_type: 'CloseConnection' })
    expect(socket.closedWith).toEqual([1000, 'Manual disconnect'])
    await waitFor(() => expect(fake.names().at(-1)).toBe('stop_transcription'))
    expect(screen.getByRole('button', { name: 'Start' })).toBeTruthy()
  })
})

describe('the session state on screen', () => {
  const status = (part: string) => screen.getByTestId(`status-${part}`).textContent
  const endRun = (reason: string, message: string) =>
    act(() => fake.send(Number(String(fake.calls.filter((c) => c.cmd.startsWith('start_')).at(-1)!.args.onEvent).split(':')[1]), { event: 'end', data: { reason, message } }))

  it('an outage: each part says what happened and what to do; Stop stays while one part runs; Start recovers in place', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    try {
      await started()
      act(() => FakeWebSocket.last().open())
      say('Kept through the outage')
      expect(status('answers')).toContain('Live')
      expect(status('device')).toContain('Default')

      // The speech service refuses the audio for good: the run ends, the answers go on.
      endRun('rejected', 'Incorrect message format. websocket error code: 1007')
      expect(status('transcription')).toContain('Stopped')
      expect(status('transcription')).toContain('The speech service refused the audio (Incorrect message format. websocket error code: 1007)')
      expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy()

      // The answer service goes away: three attempts, each shown, then lost.
      act(() => FakeWebSocket.last().drop())
      expect(status('answers')).toContain('Reconnecting (1/3)')
      for (let attempt = 1; attempt <= 3; attempt++) {
        await act(async () => vi.advanceTimersByTime(2000 * attempt))
        act(() => FakeWebSocket.last().drop())
      }
      expect(status('answers')).toContain('Lost the answer service after three attempts')
      expect(screen.getByRole('button', { name: 'Reconnect' })).toBeTruthy()
      // Nothing runs any more: Start comes back.
      const sockets = FakeWebSocket.all.length
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Start' })))
      await waitFor(() => expect(FakeWebSocket.all.length).toBe(sockets + 1))
      // The token a restarted service refuses is renewed by one request before the socket goes.
      expect(checkSession).toHaveBeenCalledExactlyOnceWith(expect.anything(), 'sess-1')
      act(() => FakeWebSocket.last().open())
      expect(status('answers')).toContain('Live')
      expect(fake.calls.filter((c) => c.cmd.startsWith('start_'))).toHaveLength(2)
      await waitFor(() => expect(status('transcription')).toContain('Listening'))
      expect(transcript()).toContain('Kept through the outage')
    } finally {
      vi.useRealTimers()
    }
  })

  it('a speech service that cannot be reached is named, and the transcription alone restarts', async () => {
    await started()
    act(() => FakeWebSocket.last().open())
    endRun('connect', 'to connect to azure: connection refused')
    expect(status('transcription')).toContain('Check that the speech service is running')
    const sockets = FakeWebSocket.all.length
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restart transcription' })))
    expect(fake.calls.filter((c) => c.cmd.startsWith('start_'))).toHaveLength(2)
    expect(FakeWebSocket.all.length).toBe(sockets)
    await waitFor(() => expect(status('transcription')).toContain('Listening'))
  })
})

describe('a live interview', () => {
  it('captures system audio with the device picked in the panel, in the chosen language', async () => {
    useIntervieweeStore.setState({ interviewee: { ...initialInterviewee, primaryCodingLang: 'go', resumeFileType: 'pdf' } })
    showPage()
    const select = await screen.findByRole('combobox', { name: 'Audio Device' })
    fireEvent.change(select, { target: { value: 'HDMI' } })
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Start' })))
    expect(startCall()).toEqual({ cmd: 'start_audio_transcription', args: { deviceName: 'HDMI', onEvent: expect.any(String) } })
    expect(FakeWebSocket.last().url).toContain('coding_language=go')
  })
})
