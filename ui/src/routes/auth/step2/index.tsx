import { createFileRoute } from '@tanstack/react-router'
import { Step2Page } from '../../../pages/auth/Step2Page'

export const Route = createFileRoute('/auth/step2/')({
  component: Step2Page,
})
