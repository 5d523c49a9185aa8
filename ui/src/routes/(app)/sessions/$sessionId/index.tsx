import { createFileRoute } from '@tanstack/react-router'
import { SessionDetailPage } from '../../../../pages/history/SessionDetailPage'

export const Route = createFileRoute('/(app)/sessions/$sessionId/')({
  validateSearch: (search: Record<string, unknown>): { type?: string } =>
    typeof search.type === 'string' ? { type: search.type } : {},
  component: function SessionDetailRoute() {
    const { sessionId } = Route.useParams()
    const { type } = Route.useSearch()
    return <SessionDetailPage sessionId={sessionId} type={type} />
  },
})
