import { useState } from 'react'
import { Camera, Code2, SendHorizontal } from 'lucide-react'
import { generateUuid } from '../../lib/generate.utils'
import { InputField } from '../../pages/auth/InputField'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import { GeneratedCodePanel } from '../code/GeneratedCodePanel'
import { useIntervieweeStore } from '../interviewee.store'
import { AiMessageList } from '../live/AiMessageList'
import { AudioDeviceSelect } from '../live/AudioDeviceSelect'
import { BarsLoader } from '../live/BarsLoader'
import { useDeviceChoiceStore } from '../live/deviceChoice.store'
import { MicDeviceSelect } from '../live/MicDeviceSelect'
import { ScreenshotGrid } from '../live/ScreenshotGrid'
import { SessionControls } from '../live/SessionControls'
import { Tab, TabList, TabPanel, TabPanels, Tabs } from '../live/Tabs'
import { TranscriptList } from '../live/TranscriptList'
import type { FinalEvent } from '../live/transcription.types'
import { useScreenshot } from '../live/useScreenshot'
import { useTranscriptionSource } from '../live/useTranscriptionSource'
import type { ImageAnalysis } from '../socket/answerSocket.types'
import { useWsInterviewee } from '../useWsInterviewee'

export function IntervieweeSessionPage({ sessionId }: { sessionId: string }) {
  // After a restart the setup is gone: a phone interview in JavaScript.
  const interviewee = useIntervieweeStore((s) => s.interviewee)
  const live = interviewee?.interviewtype === 'live'
  const codingLanguage = interviewee?.primaryCodingLang || 'javascript'
  const [question, setQuestion] = useState('')

  const onImageAnalysis = (analysis: ImageAnalysis) =>
    transcription.updateHistory({
      text: analysis.content,
      caption: analysis.caption,
      uuid: generateUuid(),
      timestamp: analysis.timestamp.getTime(),
    })

  const socket = useWsInterviewee(sessionId, codingLanguage, 3, onImageAnalysis)

  // Each final once, when it arrives: sent only if the socket is open and no error is held
  // at that moment. A blank final is not a question and must not leave an error behind
  // that would hold back the interviewer's next ones.
  const onFinal = (ev: FinalEvent) => {
    if (ev.data.text.trim() === '') return
    if (socket.canSendAutomatically()) socket.sendTextMessage(ev.data.text)
  }

  const transcription = useTranscriptionSource(interviewee?.interviewtype, { onFinal })
  const { takeScreenShot, shotHistory } = useScreenshot()

  const start = () => {
    socket.connect()
    transcription.startTranscription.mutate(useDeviceChoiceStore.getState().deviceName)
  }

  const stop = () => {
    socket.disconnect()
    transcription.stopTranscription.mutate()
  }

  const screenshot = async () => {
    const shot = await takeScreenShot.mutateAsync()
    if (shot) socket.sendImageMessage(shot.data)
  }

  const ask = () => {
    if (question === '') return
    if (!socket.sendTextMessage(question)) return
    transcription.updateHistory({ text: question, uuid: generateUuid(), timestamp: Date.now() })
    setQuestion('')
  }

  return (
    <Layout className="grid h-full grid-cols-5 gap-4 overflow-y-auto p-4">
      {/* The page's name for assistive technology; the layout itself shows no title. */}
      <h1 className="sr-only">Interview session</h1>
      <div className="col-span-2 flex min-h-0 flex-col gap-4">
        <GlassLayout className="rounded-xl">{live ? <AudioDeviceSelect /> : <MicDeviceSelect />}</GlassLayout>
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
          isSessionStart={socket.isConnected}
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
            <Tab tab="code">
              <Code2 className="size-4" />
              Code
            </Tab>
          </TabList>
          <TabPanels>
            <TabPanel tab="screenshots">
              <ScreenshotGrid shots={shotHistory} />
            </TabPanel>
            <TabPanel tab="ai">
              <AiMessageList messages={socket.aiMessages} latest={socket.aiStreamingMessage} />
            </TabPanel>
            <TabPanel tab="code">
              <GeneratedCodePanel codes={socket.codeMessages} />
            </TabPanel>
          </TabPanels>
        </Tabs>
      </div>
    </Layout>
  )
}
