import { createFileRoute } from '@tanstack/react-router'
import { ContextualHelpSetupPage } from '../../../assistant/contextualHelp/ContextualHelpSetupPage'

export const Route = createFileRoute('/(app)/contextualHelp/')({
  component: ContextualHelpSetupPage,
})
