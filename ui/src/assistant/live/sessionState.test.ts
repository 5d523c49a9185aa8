import { describe, expect, it } from 'vitest'
import { initialSession, isRunning, sessionReducer, type SessionEvent, type SessionState } from './sessionState'
import type { TranscriptionEvent } from './transcription.types'

const S = (answers: SessionState['answers'], transcription: SessionState['transcription']): SessionState => ({ answers, transcription })
const running = S({ state: 'live' }, { state: 'listening' })
const heard = (event: TranscriptionEvent): SessionEvent => ({ type: 'transcription', event })
const final: TranscriptionEvent = { event: 'final', data: { timestamp: 1, uuid: 'u', text: 'Hi' } }
const end = (reason: string, message = ''): TranscriptionEvent => ({ event: 'end', data: { reason, message } })

describe('sessionReducer', () => {
  const cases: [string, SessionState, SessionEvent, SessionState][] = [
    // Start and Stop move both parts together.
    ['Start begins both parts', initialSession, { type: 'start' }, S({ state: 'connecting' }, { state: 'starting' })],
    ['Start after an outage begins afresh', S({ state: 'lost', error: 'x' }, { state: 'stopped', reason: 'connect', message: 'm' }), { type: 'start' }, S({ state: 'connecting' }, { state: 'starting' })],
    ['Stop ends both', running, { type: 'stop' }, initialSession],

    // The answer socket's life.
    ['the socket opens', S({ state: 'connecting' }, { state: 'listening' }), { type: 'socket', status: { kind: 'open' } }, running],
    ['a drop counts the attempt', running, { type: 'socket', status: { kind: 'retrying', attempt: 2, of: 3 } }, S({ state: 'reconnecting', attempt: 2, of: 3 }, { state: 'listening' })],
    ['an attempt under way stays a reconnection', S({ state: 'reconnecting', attempt: 1, of: 3 }, { state: 'listening' }), { type: 'socket', status: { kind: 'connecting' } }, S({ state: 'reconnecting', attempt: 1, of: 3 }, { state: 'listening' })],
    ['given up: lost with the text', S({ state: 'reconnecting', attempt: 3, of: 3 }, { state: 'listening' }), { type: 'socket', status: { kind: 'lost', error: 'Max reconnect attempts reached' } }, S({ state: 'lost', error: 'Max reconnect attempts reached' }, { state: 'listening' })],
    ['Reconnect tries the answers only', S({ state: 'lost', error: null }, { state: 'listening' }), { type: 'retryAnswers' }, S({ state: 'connecting' }, { state: 'listening' })],
    ['a socket heard after Stop changes nothing', initialSession, { type: 'socket', status: { kind: 'open' } }, initialSession],

    // The transcription run's events.
    ['the start command answered', S({ state: 'connecting' }, { state: 'starting' }), { type: 'runStarted' }, S({ state: 'connecting' }, { state: 'listening' })],
    ['an answer after the run already ended keeps the end', S({ state: 'live' }, { state: 'stopped', reason: 'connect', message: 'm' }), { type: 'runStarted' }, S({ state: 'live' }, { state: 'stopped', reason: 'connect', message: 'm' })],
    ['a speech error: the run reconnects', running, heard({ event: 'error', data: { message: 'boom' } }), S({ state: 'live' }, { state: 'reconnecting', message: 'boom' })],
    ['speech again after an error', S({ state: 'live' }, { state: 'reconnecting', message: 'boom' }), heard(final), running],
    ['the run ends with its reason', running, heard(end('rejected', 'Bad format. websocket error code: 1007')), S({ state: 'live' }, { state: 'stopped', reason: 'rejected', message: 'Bad format. websocket error code: 1007' })],
    ['an end asked for is no fault', running, heard(end('stopped')), S({ state: 'live' }, { state: 'off' })],
    ['events after the end are stale', S({ state: 'live' }, { state: 'stopped', reason: 'connect', message: 'm' }), heard(final), S({ state: 'live' }, { state: 'stopped', reason: 'connect', message: 'm' })],
    ['events after Stop are stale', initialSession, heard(final), initialSession],
    ['Restart transcription leaves the answers alone', S({ state: 'live' }, { state: 'stopped', reason: 'connect', message: 'm' }), { type: 'retryTranscription' }, S({ state: 'live' }, { state: 'starting' })],
  ]
  it.each(cases)('%s', (_, state, event, next) => expect(sessionReducer(state, event)).toEqual(next))
})

describe('isRunning: the session as a whole', () => {
  const cases: [SessionState, boolean][] = [
    [initialSession, false],
    [running, true],
    // One part still working keeps the session running; the other shows its own fault.
    [S({ state: 'lost', error: 'x' }, { state: 'listening' }), true],
    [S({ state: 'live' }, { state: 'stopped', reason: 'connect', message: '' }), true],
    [S({ state: 'reconnecting', attempt: 1, of: 3 }, { state: 'off' }), true],
    [S({ state: 'lost', error: null }, { state: 'stopped', reason: 'rejected', message: '' }), false],
  ]
  it.each(cases)('%j → %s', (state, expected) => expect(isRunning(state)).toBe(expected))
})
