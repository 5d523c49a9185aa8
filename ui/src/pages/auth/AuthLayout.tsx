import { useRef } from 'react'
import { Outlet, useRouterState } from '@tanstack/react-router'
import { motion } from 'motion/react'
import { Layout } from '../../shell/Layout'
import { AuthTitleBar } from './AuthTitleBar'
import { FeatureCarousel } from './FeatureCarousel'

// The sign-in window: title bar, feature slides on the left, the current step on the right.
export function AuthLayout() {
  const pathname = useRouterState({ select: (s) => s.location.pathname })
  // The first step appears as it is; later steps rise into place.
  const firstPath = useRef(pathname)
  const moved = useRef(false)
  if (pathname !== firstPath.current) moved.current = true
  const animateIn = moved.current

  return (
    <Layout className="flex h-full flex-col">
      <AuthTitleBar />
      <div className="grid min-h-0 flex-1 grid-cols-2">
        <FeatureCarousel />
        <div className="relative min-h-0 overflow-hidden">
          <motion.div
            key={pathname}
            initial={animateIn ? { opacity: 0, y: 500 } : false}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.2 }}
            className="flex h-full flex-col justify-center overflow-y-auto p-6"
            data-testid="auth-step"
          >
            <Outlet />
          </motion.div>
        </div>
      </div>
    </Layout>
  )
}
