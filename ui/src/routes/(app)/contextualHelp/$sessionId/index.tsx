import { createFileRoute } from '@tanstack/react-router'
import { ContextualHelpSessionPage } from '../../../../assistant/contextualHelp/ContextualHelpSessionPage'

export const Route = createFileRoute('/(app)/contextualHelp/$sessionId/')({
  component: SessionRoute,
})

function SessionRoute() {
  const { sessionId } = Route.useParams()
  // A new session id is a new page: its socket, transcript and shots start afresh.
  return <ContextualHelpSessionPage key={sessionId} sessionId={sessionId} />
}
