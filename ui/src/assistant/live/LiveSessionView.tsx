import { useReducer, useRef, useState, type ReactNode } from 'react'
import type { AxiosInstance } from 'axios'
import { Camera, SendHorizontal } from 'lucide-react'
import { generateUuid } from '../../lib/generate.utils'
import { fetchSessionDetails } from '../history/historyRequests'
import { InputField } from '../../components/InputField'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import type { ImageAnalysis } from '../socket/answerSocket.types'
import type { useAnswerSocket } from '../socket/useAnswerSocket'
import { AiMessageList } from './AiMessageList'
import { AudioDeviceSelect } from './AudioDeviceSelect'
import { BarsLoader } from './BarsLoader'
import { useDeviceChoiceStore } from './deviceChoice.store'
import { MicDeviceSelect } from './MicDeviceSelect'
import { ScreenshotGrid } from './ScreenshotGrid'
import { SessionControls } from './SessionControls'
import { initialSession, isRunning, sessionReducer, type SocketStatus } from './sessionState'
import { SessionStatus } from './SessionStatus'
import { Tab, TabList, TabPanel, TabPanels, Tabs } from './Tabs'
import { TranscriptList } from './TranscriptList'
import type { FinalEvent } from './transcription.types'
import { useScreenshot } from './useScreenshot'
import { useTranscriptionSource } from './useTranscriptionSource'

// What the page needs of an answer socket; the interview's adds its coding answers.
export type LiveSocket = Omit<ReturnType<typeof useAnswerSocket>, 'codeMessages'>

export type AnswerSocketHook<S extends LiveSocket> = (
  sessionId: string | undefined,
  codingLanguage: string,
  maxReconnectAttempts: number,
  onImageAnalysis: (analysis: ImageAnalysis) => void,
  onStatus: (status: SocketStatus) => void,
) => S

interface Props<S extends LiveSocket> {
  sessionId: string
  // Heard through the system output rather than the microphone.
  systemAudio: boolean
  codingLanguage: string
  // One hook for the life of the page (it is called as a hook).
  useSocket: AnswerSocketHook<S>
  // The REST client of the socket's service (called as a hook).
  useServiceApi: () => { api: AxiosInstance }
  // The page's name for assistive technology; the layout itself shows no title.
  heading: string
  // A further tab after "ScreenShots" and "AI", given the socket.
  extraTab?: { tab: string; label: ReactNode; panel: (socket: S) => ReactNode }
}

// A live session: capture, transcript, typed questions, screenshots and the streamed answers.
export function LiveSessionView<S extends LiveSocket>({
  sessionId,
  systemAudio,
  codingLanguage,
  useSocket,
  useServiceApi,
  heading,
  extraTab,
}: Props<S>) {
  const [question, setQuestion] = useState('')
  const [session, dispatch] = useReducer(sessionReducer, initialSession)
  const deviceName = useDeviceChoiceStore((s) => s.deviceName)

  const onImageAnalysis = (analysis: ImageAnalysis) =>
    transcription.updateHistory({
      text: analysis.content,
      caption: analysis.caption,
      uuid: generateUuid(),
      timestamp: analysis.timestamp.getTime(),
    })

  const socket = useSocket(sessionId, codingLanguage, 3, onImageAnalysis, (status) => dispatch({ type: 'socket', status }))

  // Each final once, when it arrives: sent only if the socket is open and no error is held
  // at that moment. A blank final is not a question and must not leave an error behind
  // that would hold back the speaker's next ones.
  const onFinal = (ev: FinalEvent) => {
    if (ev.data.text.trim() === '') return
    if (socket.canSendAutomatically()) socket.sendTextMessage(ev.data.text)
  }

  const transcription = useTranscriptionSource(systemAudio ? 'live' : 'phone', {
    onFinal,
    onEvent: (event) => dispatch({ type: 'transcription', event }),
  })
  const { takeScreenShot, shotHistory } = useScreenshot()
  const { api } = useServiceApi()

  const startTranscription = () =>
    transcription.startTranscription.mutate(useDeviceChoiceStore.getState().deviceName, {
      onSuccess: () => dispatch({ type: 'runStarted' }),
    })

  // After an outage the id token may be one the restarted service no longer accepts, and a
  // refused socket cannot say so: one request to the service renews it the way every request
  // does (its client renews on a refusal), then the socket goes with the current token.
  const stops = useRef(0)
  const reconnectSocket = async () => {
    const stopsBefore = stops.current
    if (session.answers.state === 'lost') await fetchSessionDetails(api, sessionId).catch(() => null)
    // Stopped meanwhile: no socket for a session the user ended.
    if (stops.current === stopsBefore) socket.reconnect()
  }

  // Whatever an earlier outage left behind, Start begins both parts afresh on this page.
  const start = () => {
    dispatch({ type: 'start' })
    void reconnectSocket()
    startTranscription()
  }

  const stop = () => {
    stops.current += 1
    dispatch({ type: 'stop' })
    socket.disconnect()
    transcription.stopTranscription.mutate()
  }

  // A part that was lost comes back on its own; the transcript and answers stay.
  const reconnectAnswers = () => {
    dispatch({ type: 'retryAnswers' })
    void reconnectSocket()
  }
  const restartTranscription = () => {
    dispatch({ type: 'retryTranscription' })
    startTranscription()
  }

  const screenshot = async () => {
    const shot = await takeScreenShot.mutateAsync()
    if (shot) socket.sendImageMessage(shot.data)
  }

  const ask = () => {
    if (question === '') return
    if (!socket.sendTextMessage(question)) return
    transcription.updateHistory({ text: question, uuid: generateUuid(), timestamp: Date.now(), typed: true })
    setQuestion('')
  }

  return (
    <Layout className="grid h-full grid-cols-5 gap-4 overflow-y-auto p-4">
      <h1 className="sr-only">{heading}</h1>
      <div className="col-span-2 flex min-h-0 flex-col gap-4">
        <GlassLayout className="rounded-xl">
          {systemAudio ? <AudioDeviceSelect /> : <MicDeviceSelect />}
          <SessionStatus
            state={session}
            socketError={socket.error}
            device={deviceName ?? transcription.defaultDevice ?? 'Default'}
            onReconnect={reconnectAnswers}
            onRestartTranscription={restartTranscription}
          />
        </GlassLayout>
        <TranscriptList history={transcription.history} latest={transcription.latestTranscription} />
        <div className="flex gap-2">
          <InputField
            aria-label="Question"
            placeholder="Type a question..."
            value={question}
            onChange={(e) => setQuestion(e.target.value)}
            onKeyUp={(e) => {
              if (e.key === 'Enter') ask()
            }}
          />
          <button
            type="button"
            disabled={!socket.isConnected}
            onClick={ask}
            className="flex items-center gap-2 rounded-md bg-purple-600 px-4 text-white transition hover:bg-purple-500 disabled:opacity-50"
          >
            <SendHorizontal className="size-4" />
            Send
          </button>
        </div>
      </div>
      <div className="col-span-3 flex min-h-0 flex-col gap-4">
        <SessionControls
          isSessionStart={isRunning(session)}
          canScreenShot={socket.isConnected}
          onScreenShot={screenshot}
          onStartSession={start}
          onStopSession={stop}
        />
        <Tabs defaultTab="ai" className="min-h-0 flex-1">
          <TabList>
            <Tab tab="screenshots">
              <Camera className="size-4" />
              ScreenShots
              {shotHistory.length > 0 && (
                <span data-testid="shot-count" className="rounded-full bg-purple-500 px-1.5 text-xs text-white">
                  {shotHistory.length}
                </span>
              )}
            </Tab>
            <Tab tab="ai">
              AI
              {socket.isAiStreaming && <BarsLoader className="h-3" label="Answering" />}
            </Tab>
            {extraTab && <Tab tab={extraTab.tab}>{extraTab.label}</Tab>}
          </TabList>
          <TabPanels>
            <TabPanel tab="screenshots">
              <ScreenshotGrid shots={shotHistory} />
            </TabPanel>
            <TabPanel tab="ai">
              <AiMessageList messages={socket.aiMessages} latest={socket.aiStreamingMessage} />
            </TabPanel>
            {extraTab && <TabPanel tab={extraTab.tab}>{extraTab.panel(socket)}</TabPanel>}
          </TabPanels>
        </Tabs>
      </div>
    </Layout>
  )
}
