import { createFileRoute } from '@tanstack/react-router'
import { IntervieweeSetupPage } from '../../../assistant/interviewee/IntervieweeSetupPage'

export const Route = createFileRoute('/(app)/interviewee/')({
  component: IntervieweeSetupPage,
})
