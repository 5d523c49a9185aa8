import { useHelpApi } from '../../api/useAppClient'
import { LiveSessionView } from '../live/LiveSessionView'
import { useWsContextualHelp } from '../useWsContextualHelp'

// Needs no setup data, so it works the same after a restart on its route.
export function ContextualHelpSessionPage({ sessionId }: { sessionId: string }) {
  return (
    <LiveSessionView
      sessionId={sessionId}
      systemAudio
      codingLanguage="javascript"
      useServiceApi={useHelpApi}
      useSocket={useWsContextualHelp}
      heading="Contextual help session"
    />
  )
}
