import { createFileRoute } from '@tanstack/react-router'
import { SessionsPage } from '../../../pages/history/SessionsPage'

export const Route = createFileRoute('/(app)/sessions/')({
  component: SessionsPage,
})
