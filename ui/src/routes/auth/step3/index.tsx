import { createFileRoute } from '@tanstack/react-router'
import { Step3Page } from '../../../pages/auth/Step3Page'

export const Route = createFileRoute('/auth/step3/')({
  component: Step3Page,
})
