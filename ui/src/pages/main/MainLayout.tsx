import { Outlet } from '@tanstack/react-router'

export function MainLayout() {
  return (
    <div className="relative flex h-full flex-col">
      <div className="min-h-0 flex-1 overflow-hidden">
        <Outlet />
      </div>
    </div>
  )
}
