import { Mic, Sparkles, TriangleAlert } from 'lucide-react'
import { cn } from '../../lib/cn'
import { SOCKET_ERRORS } from '../socket/useAnswerSocket'
import type { AnswerPart, SessionState, TranscriptionPart } from './sessionState'

type Tone = 'idle' | 'busy' | 'good' | 'bad'

const SPEECH_SERVICE_HINT = 'Check that the speech service is running, then press Restart transcription.'

// The socket hook's texts in the user's words, each with what to do about it.
const SOCKET_WORDS: Record<string, string> = {
  [SOCKET_ERRORS.noSession]: 'This session has no id. Go back and set up the session again.',
  [SOCKET_ERRORS.noToken]: 'You are not signed in. Sign in again, then press Start.',
  [SOCKET_ERRORS.create]: 'Could not open a connection to the answer service. Press Reconnect.',
  [SOCKET_ERRORS.socket]: 'The connection to the answer service failed.',
  [SOCKET_ERRORS.parse]: 'The answer service sent a reply that could not be read. Spoken questions wait until you send one by hand.',
  [SOCKET_ERRORS.maxReconnect]: 'Lost the answer service after three attempts to reconnect. Check that the services are running, then press Reconnect.',
  [SOCKET_ERRORS.notConnected]: 'Not connected to the answer service. Press Start or Reconnect first.',
  [SOCKET_ERRORS.emptyMessage]: 'Type a question first.',
  [SOCKET_ERRORS.noImage]: 'The screenshot was empty. Take it again.',
  [SOCKET_ERRORS.sendMessage]: 'The question could not be sent. Press Reconnect.',
  [SOCKET_ERRORS.sendImage]: 'The screenshot could not be sent. Take it again.',
}

export const socketWords = (error: string | null): string =>
  error === null ? 'The answer service closed the connection. Press Reconnect.' : (SOCKET_WORDS[error] ?? error)

export function endWords(reason: string, message: string): string {
  switch (reason) {
    case 'connect':
      return `Could not reach the speech service. ${SPEECH_SERVICE_HINT}`
    case 'reconnect':
      return `Lost the speech service and could not reconnect. ${SPEECH_SERVICE_HINT}`
    case 'rejected':
      return `The speech service refused the audio (${message}). Press Restart transcription to try again.`
    case 'capture':
    case 'play':
      return `Could not capture from the audio device (${message}). Check the device, then press Restart transcription.`
    default:
      return `Transcription stopped (${message}). Press Restart transcription to try again.`
  }
}

function answersLine(part: AnswerPart): [string, Tone] {
  switch (part.state) {
    case 'off':
      return ['Not started', 'idle']
    case 'connecting':
      return ['Connecting…', 'busy']
    case 'live':
      return ['Live', 'good']
    case 'reconnecting':
      return [`Reconnecting (${part.attempt}/${part.of})…`, 'busy']
    case 'lost':
      return ['Lost', 'bad']
  }
}

function transcriptionLine(part: TranscriptionPart): [string, Tone] {
  switch (part.state) {
    case 'off':
      return ['Not started', 'idle']
    case 'starting':
      return ['Starting…', 'busy']
    case 'listening':
      return ['Listening', 'good']
    case 'reconnecting':
      return ['Reconnecting…', 'busy']
    case 'stopped':
      return ['Stopped', 'bad']
  }
}

const TONES: Record<Tone, string> = {
  idle: 'bg-white/40',
  busy: 'bg-amber-400 animate-pulse',
  good: 'bg-green-400',
  bad: 'bg-red-500',
}

function Row({ icon, label, line, problem, action }: {
  icon: React.ReactNode
  label: string
  line: [string, Tone]
  problem?: string
  action?: { label: string; run: () => void }
}) {
  const [text, tone] = line
  return (
    <div className="flex flex-col gap-1" data-testid={`status-${label.toLowerCase()}`}>
      <div className="flex items-center gap-2 text-sm text-white">
        {icon}
        <span className="text-white/70">{label}</span>
        <span className={cn('size-2 rounded-full', TONES[tone])} aria-hidden />
        <span className="font-medium">{text}</span>
        {action && (
          <button type="button" onClick={action.run} className="ml-auto rounded-full bg-white/20 px-3 py-0.5 text-xs font-semibold hover:bg-white/30">
            {action.label}
          </button>
        )}
      </div>
      {problem && (
        <p role="alert" className="flex items-start gap-1.5 text-xs text-red-200">
          <TriangleAlert className="mt-0.5 size-3.5 shrink-0 text-red-400" />
          {problem}
        </p>
      )}
    </div>
  )
}

interface Props {
  state: SessionState
  // The socket hook's held error; shown while the answers are up (a lost socket says its own).
  socketError: string | null
  device: string
  onReconnect: () => void
  onRestartTranscription: () => void
}

// Each part of the live session at a glance, with what went wrong and what to do.
export function SessionStatus({ state, socketError, device, onReconnect, onRestartTranscription }: Props) {
  const { answers, transcription } = state
  const answersProblem = answers.state === 'lost' ? socketWords(answers.error) : socketError ? socketWords(socketError) : undefined
  const transcriptionProblem =
    transcription.state === 'stopped'
      ? endWords(transcription.reason, transcription.message)
      : transcription.state === 'reconnecting'
        ? `The speech service reported: ${transcription.message}`
        : undefined
  return (
    <section aria-label="Session status" className="flex flex-col gap-2 px-4 pb-4">
      <Row
        icon={<Sparkles className="size-4" />}
        label="Answers"
        line={answersLine(answers)}
        problem={answersProblem}
        action={answers.state === 'lost' ? { label: 'Reconnect', run: onReconnect } : undefined}
      />
      <Row
        icon={<Mic className="size-4" />}
        label="Transcription"
        line={transcriptionLine(transcription)}
        problem={transcriptionProblem}
        action={transcription.state === 'stopped' ? { label: 'Restart transcription', run: onRestartTranscription } : undefined}
      />
      <p className="text-xs text-white/60" data-testid="status-device">
        Capturing from: <span className="text-white/90">{device}</span>
      </p>
    </section>
  )
}
