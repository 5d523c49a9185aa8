import { createFileRoute } from '@tanstack/react-router'
import { MainLayout } from '../../pages/main/MainLayout'

export const Route = createFileRoute('/(app)')({
  component: MainLayout,
})
