import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook, waitFor } from '@testing-library/react'
import { installFakeTransport, fail, type FakeTransport } from '../../test/fakeTransport'
import { queryWrapper } from '../../test/queryWrapper'
import { useAudioCommands } from './useAudioCommands'
import { useMicCommands } from './useMicCommands'
import { FINAL_MARK } from './useTranscriptionCommands'
import { useTranscriptionSource } from './useTranscriptionSource'

let fake: FakeTransport

beforeEach(() => {
  fake = installFakeTransport()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

const channelOf = (call: { args: Record<string, unknown> }) => Number(String(call.args.onEvent).split(':')[1])
const startCalls = () => fake.calls.filter((c) => c.cmd.startsWith('start_'))

const interim = (text: string) => ({ event: 'intrim', data: { uuid: 'u-1', text } })
const final = (text: string, timestamp = 1_700_000_000_000) => ({ event: 'final', data: { timestamp, uuid: 'u-1', text } })

describe('the two name sets', () => {
  it.each([
    ['microphone', useMicCommands, 'list_mics', 'default_mic', 'start_mic_transcription', 'micDevices', 'defaultMicDevice', 'startMicTranscription', 'stopMicTranscription', 'mic-devices', 'default-mic-device'],
    ['system audio', useAudioCommands, 'list_audios', 'default_audio', 'start_audio_transcription', 'audioDevices', 'defaultAudioDevice', 'startAudioTranscription', 'stopAudioTranscription', 'audio-devices', 'default-audio-device'],
  ] as const)('%s', async (_, hook, list, dflt, startCmd, devicesName, defaultName, startName, stopName, listKey, defaultKey) => {
    fake.on(list, () => ['A', 'B']).on(dflt, () => 'B')
    const { Wrapper, client } = queryWrapper()
    const { result } = renderHook(() => hook() as unknown as Record<string, unknown>, { wrapper: Wrapper })
    await waitFor(() => expect(result.current[devicesName]).toEqual(['A', 'B']))
    expect(result.current[defaultName]).toBe('B')
    expect([client.getQueryData([listKey]), client.getQueryData([defaultKey])]).toEqual([['A', 'B'], 'B'])
    expect(result.current[`${devicesName}Loading`]).toBe(false)
    expect(result.current[`${devicesName}Err`]).toBeNull()
    await act(() => (result.current[startName] as { mutateAsync(n?: string): Promise<unknown> }).mutateAsync())
    await act(() => (result.current[stopName] as { mutateAsync(): Promise<unknown> }).mutateAsync())
    expect(fake.calls.filter((c) => c.cmd.includes('transcription'))).toEqual([
      { cmd: startCmd, args: { onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) } },
      { cmd: 'stop_transcription', args: {} },
    ])
  })

  it('the source follows the interview type: "live" is system audio, anything else the microphone', async () => {
    const { Wrapper } = queryWrapper()
    const { result, rerender } = renderHook(({ type }) => useTranscriptionSource(type), {
      wrapper: Wrapper,
      initialProps: { type: 'live' as string | undefined },
    })
    await act(() => result.current.startTranscription.mutateAsync('Speakers'))
    for (const type of ['phone', undefined]) {
      rerender({ type })
      await act(() => result.current.startTranscription.mutateAsync(undefined))
    }
    expect(startCalls().map((c) => [c.cmd, c.args.deviceName])).toEqual([
      ['start_audio_transcription', 'Speakers'],
      ['start_mic_transcription', undefined],
      ['start_mic_transcription', undefined],
    ])
    expect('deviceName' in startCalls()[1]!.args).toBe(false)
  })
})

describe('events of a run', () => {
  const started = async () => {
    const { Wrapper } = queryWrapper()
    const onFinal = vi.fn()
    const hook = renderHook(() => useMicCommands({ onFinal }), { wrapper: Wrapper })
    await act(() => hook.result.current.startMicTranscription.mutateAsync(undefined))
    const send = (message: unknown, call = startCalls().at(-1)!) => act(() => fake.send(channelOf(call), message))
    return { ...hook, send, onFinal }
  }

  it('an interim is the live line until its final lands in the history', async () => {
    const { result, send, onFinal } = await started()
    send(interim('what is a clo'))
    expect(result.current.latestTranscription).toEqual(interim('what is a clo'))
    expect(result.current.history).toEqual([])
    send(final('What is a closure?'))
    expect(result.current.latestTranscription).toBeUndefined()
    expect(result.current.latestFinalTranscription).toEqual(final('What is a closure?'))
    expect(result.current.history).toEqual([final('What is a closure?').data])
    expect(onFinal).toHaveBeenCalledExactlyOnceWith(final('What is a closure?'))
  })

  it('error and unmatched events become the latest event and add nothing', async () => {
    const { result, send } = await started()
    const error = { event: 'error', data: { message: 'connection lost' } }
    send(error)
    expect(result.current.latestTranscription).toEqual(error)
    send({ event: 'unMatch', data: { reason: 'Unmatched Speech' } })
    expect(result.current.latestTranscription?.event).toBe('unMatch')
    expect(result.current.history).toEqual([])
  })

  it('two finals in one delivery both reach the history and the final handler', async () => {
    const { result, onFinal } = await started()
    const id = channelOf(startCalls()[0]!)
    act(() => {
      fake.send(id, final('one'))
      fake.send(id, final('two'))
    })
    expect(result.current.history.map((e) => e.text)).toEqual(['one', 'two'])
    expect(onFinal).toHaveBeenCalledTimes(2)
    // Each is marked as it arrives; the timeline keeps only the newest.
    expect(performance.getEntriesByName(FINAL_MARK).map((m) => (m as PerformanceMark).detail)).toEqual(['two'])
  })

  it('a second start silences the first channel', async () => {
    const { result, send } = await started()
    const first = startCalls()[0]!
    await act(() => result.current.startMicTranscription.mutateAsync(undefined))
    const second = startCalls()[1]!
    expect(channelOf(second)).not.toBe(channelOf(first))
    send(final('old run'), first)
    send(final('new run'), second)
    expect(result.current.history.map((e) => e.text)).toEqual(['new run'])
  })

  it('updateHistory appends an entry after the transcribed ones', async () => {
    const { result, send } = await started()
    send(final('heard'))
    act(() => result.current.updateHistory({ text: 'typed', uuid: 'x', timestamp: 5 }))
    expect(result.current.history.map((e) => e.text)).toEqual(['heard', 'typed'])
  })

  it('leaving the page stops its run as Stop does and hears nothing more', async () => {
    const { result, send, unmount } = await started()
    const last = result.current
    unmount()
    send(final('after leaving'))
    expect(last.history).toEqual([])
    await waitFor(() => expect(fake.names().at(-1)).toBe('stop_transcription'))
  })

  it('the end of a run reaches the page once, clears the live line and closes the channel', async () => {
    const { Wrapper } = queryWrapper()
    const onEvent = vi.fn()
    const { result, unmount } = renderHook(() => useMicCommands({ onEvent }), { wrapper: Wrapper })
    await act(() => result.current.startMicTranscription.mutateAsync(undefined))
    const id = channelOf(startCalls()[0]!)
    const ended = { event: 'end', data: { reason: 'rejected', message: 'Bad format. websocket error code: 1007' } }
    act(() => {
      fake.send(id, interim('half a'))
      fake.send(id, ended)
      fake.send(id, final('too late'))
    })
    expect(result.current.latestTranscription).toBeUndefined()
    expect(result.current.history).toEqual([])
    expect(onEvent.mock.calls.map(([e]) => e)).toEqual([interim('half a'), ended])
    // A run that ended by itself needs no stop when the page goes.
    unmount()
    expect(fake.names()).not.toContain('stop_transcription')
  })
})

describe('native failures', () => {
  it('a failed start or stop is logged and the mutation still succeeds', async () => {
    fake.on('start_audio_transcription', fail('Failed to open device')).on('stop_transcription', fail('No run'))
    const { Wrapper } = queryWrapper()
    const { result } = renderHook(() => useAudioCommands(), { wrapper: Wrapper })
    await act(() => result.current.startAudioTranscription.mutateAsync(undefined))
    await act(() => result.current.stopAudioTranscription.mutateAsync())
    await waitFor(() => expect(result.current.startAudioTranscription.isSuccess).toBe(true))
    expect(result.current.stopAudioTranscription.isSuccess).toBe(true)
    expect(console.error).toHaveBeenCalledTimes(2)
  })

  it('a start command that fails is the end of the run for the page', async () => {
    fake.on('start_mic_transcription', fail('no channel'))
    const onEvent = vi.fn()
    const { Wrapper } = queryWrapper()
    const { result } = renderHook(() => useMicCommands({ onEvent }), { wrapper: Wrapper })
    await act(() => result.current.startMicTranscription.mutateAsync(undefined))
    expect(onEvent).toHaveBeenCalledExactlyOnceWith({ event: 'end', data: { reason: 'failed', message: expect.stringContaining('no channel') } })
  })
})
