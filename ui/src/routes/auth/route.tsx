import { createFileRoute } from '@tanstack/react-router'
import { AuthLayout } from '../../pages/auth/AuthLayout'

export const Route = createFileRoute('/auth')({
  component: AuthLayout,
})
