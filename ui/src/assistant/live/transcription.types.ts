// What a transcription run sends over its event channel, one record per event.
export type TranscriptionEvent =
  | { event: 'intrim'; data: { uuid: string; text: string } }
  | { event: 'final'; data: { timestamp: number; uuid: string; text: string } }
  | { event: 'error'; data: { message: string } }
  | { event: 'unMatch'; data: { reason: string } }
  // The run is over, sent once and last; `reason` says why ("stopped" when asked to).
  | { event: 'end'; data: { reason: string; message: string } }

export type FinalEvent = Extract<TranscriptionEvent, { event: 'final' }>
export type EndEvent = Extract<TranscriptionEvent, { event: 'end' }>

// One line of a transcript; a final event's data serves as one directly.
export interface TranscriptEntry {
  text: string
  uuid: string
  timestamp: number
  caption?: string
  // Typed by the user rather than heard.
  typed?: boolean
}
