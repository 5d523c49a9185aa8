import { Users } from 'lucide-react'
import { SetupPageLayout } from '../setup/SetupPageLayout'
import { IntervieweeForm } from './IntervieweeForm'

export function IntervieweeSetupPage() {
  return (
    <SetupPageLayout
      icon={<Users className="size-8 text-white" />}
      tileClassName="from-purple-500 to-fuchsia-700"
      badgeIconClassName="text-purple-300"
      panelClassName="border-purple-500/40 bg-purple-500/10"
      title="Interviewee"
      description="Manage interviews smarter: record conversations, track candidates, and leverage AI-powered insights for faster, fairer evaluations."
      badges={['Interview Management', 'Voice Analysis']}
    >
      <IntervieweeForm />
    </SetupPageLayout>
  )
}
