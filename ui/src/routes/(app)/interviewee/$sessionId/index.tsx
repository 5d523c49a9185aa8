import { createFileRoute } from '@tanstack/react-router'
import { IntervieweeSessionPage } from '../../../../assistant/interviewee/IntervieweeSessionPage'

export const Route = createFileRoute('/(app)/interviewee/$sessionId/')({
  component: SessionRoute,
})

function SessionRoute() {
  const { sessionId } = Route.useParams()
  // A new session id is a new page: its socket, transcript and shots start afresh.
  return <IntervieweeSessionPage key={sessionId} sessionId={sessionId} />
}
