import { useCallback, useEffect, useRef, useState } from 'react'
import { useSessionStore } from '../../bridge/session.store'
import { useTokens } from '../live/useTokens'
import type { SocketStatus } from '../live/sessionState'
import type { AiAnswer, AnswerSocketTable, CodeMessage, ImageAnalysis, SentMessage } from './answerSocket.types'

export const RECONNECT_STEP_MS = 2000
const NORMAL_CLOSE = 1000

export const SOCKET_ERRORS = {
  noSession: 'Session ID is required',
  noToken: 'User Token is required',
  create: 'Failed to establish connection',
  socket: 'Connection error occurred',
  parse: 'Failed to parse server response',
  maxReconnect: 'Max reconnect attempts reached',
  notConnected: 'Not connected to server',
  emptyMessage: 'Message cannot be empty',
  noImage: 'Image data is required',
  sendMessage: 'Failed to send message',
  sendImage: 'Failed to send image',
} as const

// Every value is encoded, so an id holding "&", "#" or "=" cannot rewrite the address;
// ids, language names and JWTs come out unchanged.
export function socketUrl(base: string, sessionId: string, codingLanguage: string, token: string): string {
  const q = (v: string) => encodeURIComponent(v)
  return `${base}/ws-v2?session_id=${q(sessionId)}&coding_language=${q(codingLanguage)}&token=${q(token)}`
}

const own = (table: Record<string, unknown>, key: unknown): key is string =>
  typeof key === 'string' && Object.hasOwn(table, key)

const text = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v))

// The answer socket of a live session, shaped by its service's table.
export function useAnswerSocket(
  table: AnswerSocketTable,
  sessionId: string | undefined,
  codingLanguage: string,
  maxReconnectAttempts: number,
  onImageAnalysis?: (analysis: ImageAnalysis) => void,
  // Told of every change of the socket's life, for the page's session state.
  onStatus?: (status: SocketStatus) => void,
) {
  const [isConnected, setIsConnected] = useState(false)
  const [error, setErrorState] = useState<string | null>(null)
  const [aiStreamingMessage, setAiStreamingMessage] = useState('')
  const [isAiStreaming, setIsAiStreaming] = useState(false)
  const [messages, setMessages] = useState<SentMessage[]>([])
  const [aiMessages, setAiMessages] = useState<AiAnswer[]>([])
  const [codeMessages, setCodeMessages] = useState<CodeMessage[]>([])

  const ws = useRef<WebSocket | null>(null)
  const errorRef = useRef<string | null>(null)
  const attempts = useRef(0)
  const retryTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const lastId = useRef(0)
  const { updateAiUsage } = useTokens()

  // Everything the socket's handlers read is kept current here, so `connect` stays one
  // function for the life of the page (a pending reconnection calls it later).
  const live = useRef({ table, sessionId, codingLanguage, maxReconnectAttempts, onImageAnalysis, onStatus, updateAiUsage })
  live.current = { table, sessionId, codingLanguage, maxReconnectAttempts, onImageAnalysis, onStatus, updateAiUsage }
  const report = (status: SocketStatus) => live.current.onStatus?.(status)

  const setError = (e: string | null) => {
    errorRef.current = e
    setErrorState(e)
  }
  const nextId = () => ++lastId.current

  // Any change to the sent or answered lists ends the visible text of a streamed answer.
  const clearStreaming = () => setAiStreamingMessage('')

  const dispatch = (frame: Record<string, unknown>) => {
    const { table: t } = live.current
    if ('type' in frame) {
      if (!own(t.types, frame.type)) return
      const action = t.types[frame.type]!
      if (action.kind === 'begin') {
        setIsAiStreaming(true)
        setAiStreamingMessage('')
      } else if (action.kind === 'chunk') {
        if (frame.speaker_id === action.speaker) setAiStreamingMessage((s) => s + text(frame.text))
      } else if (action.kind === 'code') {
        const item: CodeMessage = { id: nextId(), type: 'coding_ai_response', text: text(frame.text), timestamp: new Date() }
        setCodeMessages((l) => [...l, item])
      }
      return
    }
    if (!own(t.messageTypes, frame.message_type)) return
    const action = t.messageTypes[frame.message_type]!
    if (action.kind === 'imageAnalysis') {
      live.current.onImageAnalysis?.({
        id: nextId(),
        type: 'image_analysis',
        caption: text(frame.image_caption),
        content: text(frame.image_content),
        timestamp: new Date(),
      })
      return
    }
    setIsAiStreaming(false)
    setAiStreamingMessage('')
    const traceId = frame.trace_id == null ? undefined : text(frame.trace_id)
    const item: AiAnswer = { id: nextId(), type: action.as, content: text(frame.content_text), traceId, timestamp: new Date() }
    setAiMessages((l) => [...l, item])
  }

  const onFrame = (data: unknown) => {
    let frame: unknown
    try {
      frame = JSON.parse(String(data))
    } catch {
      setError(SOCKET_ERRORS.parse)
      return
    }
    if (typeof frame !== 'object' || frame === null || Array.isArray(frame)) return
    const obj = frame as Record<string, unknown>
    if ('trace_id' in obj) {
      live.current.updateAiUsage.mutate(text(obj.trace_id))
    }
    dispatch(obj)
  }
  // The socket outlives this render; its message handler reaches the latest `onFrame`.
  const frameHandler = useRef(onFrame)
  frameHandler.current = onFrame

  const connect = useCallback(() => {
    const current = ws.current
    // A socket still opening counts as one: a second press of Start must not open another.
    if (current && (current.readyState === WebSocket.OPEN || current.readyState === WebSocket.CONNECTING)) return
    const { sessionId: id, codingLanguage: lang, table: t } = live.current
    const refuse = (e: string) => {
      setError(e)
      report({ kind: 'lost', error: e })
    }
    if (!id) return refuse(SOCKET_ERRORS.noSession)
    const token = useSessionStore.getState().session?.idToken
    if (!token) return refuse(SOCKET_ERRORS.noToken)
    setError(null)
    let socket: WebSocket
    try {
      socket = new WebSocket(socketUrl(t.wsBaseUrl, id, lang, token))
    } catch {
      return refuse(SOCKET_ERRORS.create)
    }
    ws.current = socket
    report({ kind: 'connecting' })
    socket.onopen = () => {
      setIsConnected(true)
      setError(null)
      attempts.current = 0
      report({ kind: 'open' })
    }
    socket.onmessage = (ev) => frameHandler.current(ev.data)
    socket.onerror = () => setError(SOCKET_ERRORS.socket)
    socket.onclose = (ev) => {
      if (ws.current === socket) ws.current = null
      setIsConnected(false)
      const max = live.current.maxReconnectAttempts
      if (attempts.current >= max) {
        setError(SOCKET_ERRORS.maxReconnect)
        report({ kind: 'lost', error: SOCKET_ERRORS.maxReconnect })
      } else if (ev.code !== NORMAL_CLOSE) {
        attempts.current += 1
        report({ kind: 'retrying', attempt: attempts.current, of: max })
        // One pending attempt at a time: a second chain would count the same outage twice.
        clearTimeout(retryTimer.current)
        retryTimer.current = setTimeout(() => {
          retryTimer.current = undefined
          connect()
        }, RECONNECT_STEP_MS * attempts.current)
      } else {
        report({ kind: 'lost', error: errorRef.current })
      }
    }
  }, [])

  const disconnect = useCallback(() => {
    clearTimeout(retryTimer.current)
    retryTimer.current = undefined
    const socket = ws.current
    ws.current = null
    if (socket) {
      // A dropped socket reports nothing more; one still opening is closed too, or it would
      // open later and answer a session the user has stopped.
      socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null
      if (socket.readyState === WebSocket.OPEN) {
        try {
          socket.send(
            JSON.stringify({
              message_type: 'CloseConnection',
              content_text: 'Frontend disconnecting - please close connection',
              action: 'close_session',
            }),
          )
        } catch (err) {
          console.error('Failed to send the closing message:', err)
        }
        socket.close(NORMAL_CLOSE, 'Manual disconnect')
      } else if (socket.readyState === WebSocket.CONNECTING) {
        socket.close(NORMAL_CLOSE, 'Manual disconnect')
      }
    }
    setIsConnected(false)
  }, [])

  useEffect(() => disconnect, [disconnect])

  // Start and Reconnect: a fresh attempt whatever came before. A pending attempt, a socket
  // that never opened, the count of failed attempts and a held error all belong to the outage
  // the user is recovering from.
  const reconnect = useCallback(() => {
    const current = ws.current
    if (current?.readyState === WebSocket.OPEN) return
    clearTimeout(retryTimer.current)
    retryTimer.current = undefined
    if (current) {
      current.onopen = current.onmessage = current.onerror = current.onclose = null
      current.close()
      ws.current = null
    }
    attempts.current = 0
    connect()
  }, [connect])

  const sendTextMessage = useCallback((message: string): boolean => {
    const socket = ws.current
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      setError(SOCKET_ERRORS.notConnected)
      return false
    }
    if (message.trim() === '') {
      setError(SOCKET_ERRORS.emptyMessage)
      return false
    }
    try {
      socket.send(JSON.stringify({ message_type: live.current.table.question, content_text: message, content_image: 'None' }))
    } catch {
      setError(SOCKET_ERRORS.sendMessage)
      return false
    }
    const item: SentMessage = { id: nextId(), type: 'user_text', content: message, timestamp: new Date() }
    setMessages((l) => [...l, item])
    clearStreaming()
    setError(null)
    return true
  }, [])

  const sendImageMessage = useCallback((imageData: string): boolean => {
    const socket = ws.current
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      setError(SOCKET_ERRORS.notConnected)
      return false
    }
    if (!imageData) {
      setError(SOCKET_ERRORS.noImage)
      return false
    }
    const comma = imageData.indexOf(',')
    const plain = comma === -1 ? imageData : imageData.slice(comma + 1)
    try {
      socket.send(JSON.stringify({ message_type: 'Vision', content_text: 'None', content_image: plain }))
    } catch {
      setError(SOCKET_ERRORS.sendImage)
      return false
    }
    const item: SentMessage = { id: nextId(), type: 'user_image', content: imageData, timestamp: new Date() }
    setMessages((l) => [...l, item])
    clearStreaming()
    setError(null)
    return true
  }, [])

  // Read at the moment a final arrives: automatic questions go out only on an open socket
  // with no error held.
  const canSendAutomatically = useCallback(
    () => ws.current?.readyState === WebSocket.OPEN && errorRef.current === null,
    [],
  )

  return {
    isConnected,
    error,
    aiStreamingMessage,
    isAiStreaming,
    messages,
    aiMessages,
    codeMessages,
    connect,
    reconnect,
    disconnect,
    sendTextMessage,
    sendImageMessage,
    canSendAutomatically,
  }
}
