// Past sessions as both assistant services store them.

// ISO 8601 text or milliseconds since the epoch.
export type ServiceTime = string | number

export interface SessionSummary {
  session_id: string
  module: string
  timestamp: ServiceTime
  // What the user gave the session at setup, when the service tells.
  job_title?: string
  usecase?: string
}

// A session's own name in a list: its job or use case, else its kind.
export const sessionTitle = (s: SessionSummary, kind: string) => s.job_title?.trim() || s.usecase?.trim() || kind

export interface SessionList {
  total_sessions: number
  sessions: SessionSummary[]
}

export interface SessionMessage {
  // "Interviewer" / "Others" were heard, "Vision-Image-Analysis" read a screenshot, "usecase"
  // and "file" came with the session; any other sender is an answer.
  sender: string
  content: string
  timestamp?: ServiceTime
  metadata?: { job_title?: string; filename?: string }
}

export interface SessionDetails {
  messages: SessionMessage[]
}

export type SessionType = 'Interviewee' | 'Contextual Help'
