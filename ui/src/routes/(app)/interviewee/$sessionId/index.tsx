import { createFileRoute } from '@tanstack/react-router'
import { PagePlaceholder } from '../../../../pages/placeholder/PagePlaceholder'

export const Route = createFileRoute('/(app)/interviewee/$sessionId/')({
  component: () => <PagePlaceholder title="Interview session" />,
})
