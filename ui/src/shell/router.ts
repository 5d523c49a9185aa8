import { QueryClient } from '@tanstack/react-query'
import { createBrowserHistory, createRouter, type RouterHistory } from '@tanstack/react-router'
import { routeTree } from '../routeTree.gen'
import { NotFound } from './NotFound'

export interface RouterContext {
  queryClient: QueryClient
}

// The query cache keeps the library's defaults: stale at once, three retries with doubling
// delay, no retry of mutations, unused results dropped after five minutes.
export function createQueryClient(): QueryClient {
  return new QueryClient()
}

export function createAppRouter(queryClient: QueryClient, history: RouterHistory = createBrowserHistory()) {
  return createRouter({
    routeTree,
    history,
    context: { queryClient },
    caseSensitive: false,
    defaultPreload: false,
    defaultNotFoundComponent: NotFound,
  })
}

declare module '@tanstack/react-router' {
  interface Register {
    router: ReturnType<typeof createAppRouter>
  }
}
