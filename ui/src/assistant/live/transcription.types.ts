// What a transcription run sends over its event channel, one record per event.
export type TranscriptionEvent =
  | { event: 'intrim'; data: { uuid: string; text: string } }
  | { event: 'final'; data: { timestamp: number; uuid: string; text: string } }
  | { event: 'error'; data: { message: string } }
  | { event: 'unMatch'; data: { reason: string } }

export type FinalEvent = Extract<TranscriptionEvent, { event: 'final' }>

// One line of a transcript; a final event's data serves as one directly.
export interface TranscriptEntry {
  text: string
  uuid: string
  timestamp: number
  caption?: string
  // Typed by the user rather than heard.
  typed?: boolean
}
