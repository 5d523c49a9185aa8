import { createFileRoute } from '@tanstack/react-router'
import { MacPage } from '../../../pages/auth/MacPage'

export const Route = createFileRoute('/auth/mac/')({
  component: MacPage,
})
