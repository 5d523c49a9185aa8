import { Outlet } from '@tanstack/react-router'
import { Layout } from '../../shell/Layout'

// Placeholder sign-in layout: the sign-in flow replaces it.
export function AuthLayout() {
  return (
    <Layout className="flex h-full flex-col">
      <Outlet />
    </Layout>
  )
}
