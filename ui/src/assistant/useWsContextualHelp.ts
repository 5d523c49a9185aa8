import { config } from '../lib/config'
import type { SocketStatus } from './live/sessionState'
import type { AnswerSocketTable, ImageAnalysis } from './socket/answerSocket.types'
import { useAnswerSocket } from './socket/useAnswerSocket'

// The help service speaks the interview protocol under other names, and has no coding answers
// (nor a plain "ai_start"): those frames fall outside the table and are ignored.
export const HELP_SOCKET: AnswerSocketTable = {
  wsBaseUrl: config.services.helpWsUrl,
  question: 'Others',
  types: {
    others_ai_start: { kind: 'begin' },
    ai_streaming: { kind: 'chunk', speaker: 'OthersAI' },
    vision_ai_start: { kind: 'begin' },
    ai_response: { kind: 'chunk', speaker: 'VisionAI' },
  },
  messageTypes: {
    ImageAnalysisResult: { kind: 'imageAnalysis' },
    OthersAIResponse: { kind: 'final', as: 'ai_response' },
    VisionAI: { kind: 'final', as: 'vision_response' },
  },
}

// The help session's answer socket.
export function useWsContextualHelp(
  sessionId: string | undefined,
  codingLanguage = 'python',
  maxReconnectAttempts = 3,
  onImageAnalysis?: (analysis: ImageAnalysis) => void,
  onStatus?: (status: SocketStatus) => void,
) {
  const { codeMessages, ...socket } = useAnswerSocket(HELP_SOCKET, sessionId, codingLanguage, maxReconnectAttempts, onImageAnalysis, onStatus)
  return socket
}
