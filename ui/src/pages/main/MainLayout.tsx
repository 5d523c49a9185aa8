import { Outlet } from '@tanstack/react-router'
import { BlackholeSteps } from './BlackholeSteps'
import { PageTransition } from './PageTransition'
import { SideNav } from './SideNav'
import { TitleBar } from './TitleBar'

export function MainLayout() {
  return (
    <div className="relative flex h-full flex-col">
      <TitleBar />
      <SideNav />
      <BlackholeSteps />
      <main className="min-h-0 flex-1 overflow-hidden">
        <PageTransition>
          <Outlet />
        </PageTransition>
      </main>
    </div>
  )
}
