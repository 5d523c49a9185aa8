import { useCallback, useEffect, useRef, useState } from 'react'
import { useMutation, useQuery } from '@tanstack/react-query'
import { Channel } from '../../bridge/channel'
import { invoke } from '../../bridge/invoke'
import type { EndEvent, FinalEvent, TranscriptEntry, TranscriptionEvent } from './transcription.types'

// The native names of one capture source.
export interface SourceNames {
  listCommand: string
  listKey: string
  defaultCommand: string
  defaultKey: string
  startCommand: string
}

export const STOP_COMMAND = 'stop_transcription'

// Marks the moment each final reaches the page, with its text, for a PerformanceObserver (the
// latency benchmark's). Only the newest stays in the timeline, so a long session keeps nothing.
export const FINAL_MARK = 'kelvane:final'

export interface TranscriptionOptions {
  // Called from the channel's handler for every final, in arrival order. A page that acts on
  // each final uses this rather than watching state, which can fold two finals into one render.
  onFinal?: (event: FinalEvent) => void
  // Every event of the current run, in arrival order, for the page's session state; a start
  // command that fails is reported as the run's end.
  onEvent?: (event: TranscriptionEvent) => void
}

export const deviceListQuery = (names: SourceNames) => ({
  queryKey: [names.listKey],
  queryFn: () => invoke<string[]>(names.listCommand),
})

export const defaultDeviceQuery = (names: SourceNames) => ({
  queryKey: [names.defaultKey],
  queryFn: async () => (await invoke<string | null>(names.defaultCommand)) ?? null,
})

// The one implementation behind the microphone and the system-audio hooks.
export function useTranscriptionCommands(names: SourceNames, options: TranscriptionOptions = {}) {
  const devices = useQuery(deviceListQuery(names))
  const defaultDevice = useQuery(defaultDeviceQuery(names))

  const [history, setHistory] = useState<TranscriptEntry[]>([])
  const [latestTranscription, setLatest] = useState<TranscriptionEvent | undefined>()
  const [latestFinalTranscription, setLatestFinal] = useState<FinalEvent | undefined>()

  const channel = useRef<Channel<TranscriptionEvent> | null>(null)
  const callbacks = useRef(options)
  callbacks.current = options

  const forgetChannel = () => {
    channel.current?.close()
    channel.current = null
  }

  // A run belongs to the page that started it: leaving the page stops it as Stop does.
  useEffect(
    () => () => {
      if (!channel.current) return
      forgetChannel()
      invoke(STOP_COMMAND).catch((err: unknown) => console.error('Failed to stop transcription:', err))
    },
    [],
  )

  const handle = useCallback((ev: TranscriptionEvent) => {
    setLatest(undefined)
    callbacks.current.onEvent?.(ev)
    if (ev.event === 'end') {
      // The run is over: its channel hears nothing more.
      forgetChannel()
    } else if (ev.event === 'final') {
      performance.clearMarks(FINAL_MARK)
      performance.mark(FINAL_MARK, { detail: ev.data.text })
      setLatestFinal(ev)
      setHistory((h) => [...h, ev.data])
      callbacks.current.onFinal?.(ev)
    } else {
      setLatest(ev)
    }
  }, [])

  const start = useMutation({
    mutationFn: async (deviceName?: string) => {
      forgetChannel()
      const ch = new Channel<TranscriptionEvent>((ev) => {
        // A message already queued for a forgotten channel must not reach this page.
        if (channel.current === ch) handle(ev)
      })
      channel.current = ch
      const args = deviceName === undefined ? { onEvent: ch } : { deviceName, onEvent: ch }
      try {
        await invoke(names.startCommand, args)
      } catch (err) {
        console.error(`Failed to start transcription (${names.startCommand}):`, err)
        if (channel.current === ch) handle({ event: 'end', data: { reason: 'failed', message: String(err) } } satisfies EndEvent)
      }
      return null
    },
  })

  const stop = useMutation({
    mutationFn: async () => {
      forgetChannel()
      try {
        await invoke(STOP_COMMAND)
      } catch (err) {
        console.error('Failed to stop transcription:', err)
      }
      return null
    },
  })

  const updateHistory = useCallback((entry: TranscriptEntry) => setHistory((h) => [...h, entry]), [])

  return {
    devices: devices.data,
    devicesErr: devices.error,
    devicesLoading: devices.isLoading,
    defaultDevice: defaultDevice.data,
    defaultDeviceErr: defaultDevice.error,
    defaultDeviceLoading: defaultDevice.isLoading,
    start,
    stop,
    latestTranscription,
    latestFinalTranscription,
    history,
    updateHistory,
  }
}

export type TranscriptionCommands = ReturnType<typeof useTranscriptionCommands>
