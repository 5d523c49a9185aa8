import { config } from '../lib/config'
import type { SocketStatus } from './live/sessionState'
import type { AnswerSocketTable, ImageAnalysis } from './socket/answerSocket.types'
import { useAnswerSocket } from './socket/useAnswerSocket'

export const INTERVIEW_SOCKET: AnswerSocketTable = {
  wsBaseUrl: config.services.interviewWsUrl,
  question: 'Interviewer',
  types: {
    ai_start: { kind: 'begin' },
    ai_streaming: { kind: 'chunk', speaker: 'AI' },
    vision_ai_start: { kind: 'begin' },
    ai_response: { kind: 'chunk', speaker: 'VisionAI' },
    coding_ai_start: { kind: 'none' },
    coding_ai_response: { kind: 'code' },
  },
  messageTypes: {
    ImageAnalysisResult: { kind: 'imageAnalysis' },
    AI: { kind: 'final', as: 'ai_response' },
    VisionAI: { kind: 'final', as: 'vision_response' },
  },
}

// The interview session's answer socket.
export function useWsInterviewee(
  sessionId: string | undefined,
  codingLanguage = 'python',
  maxReconnectAttempts = 3,
  onImageAnalysis?: (analysis: ImageAnalysis) => void,
  onStatus?: (status: SocketStatus) => void,
) {
  return useAnswerSocket(INTERVIEW_SOCKET, sessionId, codingLanguage, maxReconnectAttempts, onImageAnalysis, onStatus)
}
