// What a frame from the service does, looked up by its `type` (streaming events) or, for
// frames without one, by its `message_type`.
export type StreamAction =
  | { kind: 'begin' } // an answer begins: streaming, text emptied
  | { kind: 'chunk'; speaker: string } // appended only when `speaker_id` matches
  | { kind: 'code' } // a coding answer
  | { kind: 'none' } // known, no visible effect

export type MessageAction =
  | { kind: 'final'; as: AiMessageType } // the finished answer
  | { kind: 'imageAnalysis' }

export type AiMessageType = 'ai_response' | 'vision_response'

// One service's names: where the socket goes, what a question is called, and what each
// incoming frame means. Frames not in the table are ignored.
export interface AnswerSocketTable {
  wsBaseUrl: string
  question: string
  types: Record<string, StreamAction>
  messageTypes: Record<string, MessageAction>
}

export interface SentMessage {
  id: number
  type: 'user_text' | 'user_image'
  content: string
  timestamp: Date
}

export interface AiAnswer {
  id: number
  type: AiMessageType
  content: string
  traceId: string | undefined
  timestamp: Date
}

export interface CodeMessage {
  id: number
  type: 'coding_ai_response'
  text: string
  timestamp: Date
}

export interface ImageAnalysis {
  id: number
  type: 'image_analysis'
  caption: string
  content: string
  timestamp: Date
}
