import { createFileRoute } from '@tanstack/react-router'
import { PagePlaceholder } from '../../../../pages/placeholder/PagePlaceholder'

export const Route = createFileRoute('/(app)/sessions/$sessionId/')({
  component: () => <PagePlaceholder title="Session" />,
})
