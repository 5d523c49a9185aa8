import { createFileRoute } from '@tanstack/react-router'
import { Step1Page } from '../../../pages/auth/Step1Page'

export const Route = createFileRoute('/auth/step1/')({
  component: Step1Page,
})
