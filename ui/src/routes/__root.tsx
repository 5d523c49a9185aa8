import { createRootRouteWithContext } from '@tanstack/react-router'
import { RootView } from '../shell/RootView'
import type { RouterContext } from '../shell/router'

export const Route = createRootRouteWithContext<RouterContext>()({
  component: RootView,
})
