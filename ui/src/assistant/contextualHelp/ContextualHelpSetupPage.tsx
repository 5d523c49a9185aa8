import { CircleHelp } from 'lucide-react'
import { SetupPageLayout } from '../setup/SetupPageLayout'
import { ContextualHelpForm } from './ContextualHelpForm'

export function ContextualHelpSetupPage() {
  return (
    <SetupPageLayout
      icon={<CircleHelp className="size-8 text-white" />}
      tileClassName="from-sky-500 to-blue-700"
      badgeIconClassName="text-blue-300"
      panelClassName="border-blue-500/30 bg-blue-500/5"
      title="Contextual Help"
      description="Upload documents and get AI-powered contextual assistance. Perfect for understanding complex information and getting intelligent insights."
      badges={['Document Analysis', 'Context-Aware Responses']}
    >
      <ContextualHelpForm />
    </SetupPageLayout>
  )
}
