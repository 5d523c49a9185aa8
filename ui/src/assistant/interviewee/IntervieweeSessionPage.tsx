import { Code2 } from 'lucide-react'
import { GeneratedCodePanel } from '../code/GeneratedCodePanel'
import { useIntervieweeStore } from '../interviewee.store'
import { useInterviewApi } from '../../api/useAppClient'
import { LiveSessionView } from '../live/LiveSessionView'
import { useWsInterviewee } from '../useWsInterviewee'

const CODE_TAB = {
  tab: 'code',
  label: (
    <>
      <Code2 className="size-4" />
      Code
    </>
  ),
  panel: (socket: ReturnType<typeof useWsInterviewee>) => <GeneratedCodePanel codes={socket.codeMessages} />,
}

export function IntervieweeSessionPage({ sessionId }: { sessionId: string }) {
  // After a restart the setup is gone: a phone interview in JavaScript.
  const interviewee = useIntervieweeStore((s) => s.interviewee)
  return (
    <LiveSessionView
      sessionId={sessionId}
      systemAudio={interviewee?.interviewtype === 'live'}
      codingLanguage={interviewee?.primaryCodingLang || 'javascript'}
      useServiceApi={useInterviewApi}
      useSocket={useWsInterviewee}
      heading="Interview session"
      extraTab={CODE_TAB}
    />
  )
}
