import type { TranscriptionEvent } from './transcription.types'

// What the answer socket is doing, as the socket hook reports it.
export type SocketStatus =
  | { kind: 'connecting' }
  | { kind: 'open' }
  | { kind: 'retrying'; attempt: number; of: number }
  // Given up, or never opened; `error` is the hook's text, none when the service closed normally.
  | { kind: 'lost'; error: string | null }

export type AnswerPart =
  | { state: 'off' }
  | { state: 'connecting' }
  | { state: 'live' }
  | { state: 'reconnecting'; attempt: number; of: number }
  | { state: 'lost'; error: string | null }

export type TranscriptionPart =
  | { state: 'off' }
  | { state: 'starting' }
  | { state: 'listening' }
  // The speech service reported an error; the run opens a new connection by itself.
  | { state: 'reconnecting'; message: string }
  | { state: 'stopped'; reason: string; message: string }

export interface SessionState {
  answers: AnswerPart
  transcription: TranscriptionPart
}

export type SessionEvent =
  | { type: 'start' } // both parts begin
  | { type: 'stop' } // both parts end, by the user or by leaving the page
  | { type: 'retryAnswers' }
  | { type: 'retryTranscription' }
  | { type: 'socket'; status: SocketStatus }
  // The start command answered; the run is under way until its "end".
  | { type: 'runStarted' }
  | { type: 'transcription'; event: TranscriptionEvent }

export const initialSession: SessionState = { answers: { state: 'off' }, transcription: { state: 'off' } }

function answersOn(part: AnswerPart, status: SocketStatus): AnswerPart {
  // A socket that reports after Stop belongs to a session the user ended.
  if (part.state === 'off') return part
  switch (status.kind) {
    case 'connecting':
      return part.state === 'reconnecting' ? part : { state: 'connecting' }
    case 'open':
      return { state: 'live' }
    case 'retrying':
      return { state: 'reconnecting', attempt: status.attempt, of: status.of }
    case 'lost':
      return { state: 'lost', error: status.error }
  }
}

function transcriptionOn(part: TranscriptionPart, event: TranscriptionEvent): TranscriptionPart {
  // Nothing of a run counts once it was stopped or has ended.
  if (part.state === 'off' || part.state === 'stopped') return part
  switch (event.event) {
    case 'end':
      return event.data.reason === 'stopped' ? { state: 'off' } : { state: 'stopped', ...event.data }
    case 'error':
      return { state: 'reconnecting', message: event.data.message }
    default:
      return { state: 'listening' }
  }
}

export function sessionReducer(s: SessionState, e: SessionEvent): SessionState {
  switch (e.type) {
    case 'start':
      return { answers: { state: 'connecting' }, transcription: { state: 'starting' } }
    case 'stop':
      return initialSession
    case 'retryAnswers':
      return { ...s, answers: { state: 'connecting' } }
    case 'retryTranscription':
      return { ...s, transcription: { state: 'starting' } }
    case 'socket':
      return { ...s, answers: answersOn(s.answers, e.status) }
    case 'runStarted':
      return s.transcription.state === 'starting' ? { ...s, transcription: { state: 'listening' } } : s
    case 'transcription':
      return { ...s, transcription: transcriptionOn(s.transcription, e.event) }
  }
}

// The session as a whole runs while either part is on its way or working; Start comes back
// only once both have ended.
export function isRunning(s: SessionState): boolean {
  const answers = s.answers.state === 'connecting' || s.answers.state === 'live' || s.answers.state === 'reconnecting'
  const transcription = s.transcription.state !== 'off' && s.transcription.state !== 'stopped'
  return answers || transcription
}
