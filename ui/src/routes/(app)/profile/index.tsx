import { createFileRoute } from '@tanstack/react-router'
import { PagePlaceholder } from '../../../pages/placeholder/PagePlaceholder'

export const Route = createFileRoute('/(app)/profile/')({
  component: () => <PagePlaceholder title="Profile" />,
})
