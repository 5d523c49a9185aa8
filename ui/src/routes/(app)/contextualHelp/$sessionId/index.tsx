import { createFileRoute } from '@tanstack/react-router'
import { PagePlaceholder } from '../../../../pages/placeholder/PagePlaceholder'

export const Route = createFileRoute('/(app)/contextualHelp/$sessionId/')({
  component: () => <PagePlaceholder title="Contextual help session" />,
})
