import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { QueryClientProvider } from '@tanstack/react-query'
import { RouterProvider } from '@tanstack/react-router'
import { sessionStore } from '../bridge/session'
import { createAppRouter, createQueryClient } from './router'
import { StartupFailure } from './StartupFailure'
import { installDragRegions } from './dragRegion'

// How long start-up waits for the session store before telling the user it cannot open.
export const SESSION_STORE_OPEN_TIMEOUT_MS = 15_000

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timed out')), ms)
    promise.then(
      (v) => {
        clearTimeout(timer)
        resolve(v)
      },
      (e: unknown) => {
        clearTimeout(timer)
        reject(e instanceof Error ? e : new Error(String(e)))
      },
    )
  })
}

// The main window opens the entry document itself; for the routes it is the home page. The
// entry is replaced, not pushed, so going back never returns to it.
function enterAtHome(): void {
  if (window.location.pathname.toLowerCase() !== '/index.html') return
  window.history.replaceState(window.history.state, '', '/' + window.location.search + window.location.hash)
}

export async function start(rootElement: HTMLElement): Promise<void> {
  try {
    await withTimeout(sessionStore.open(), SESSION_STORE_OPEN_TIMEOUT_MS)
  } catch (err) {
    const reason = err instanceof Error ? err.message : String(err)
    console.error('Failed to open the session store:', reason)
    createRoot(rootElement).render(<StartupFailure reason={reason} />)
    return
  }

  enterAtHome()
  const queryClient = createQueryClient()
  const router = createAppRouter(queryClient)

  if (rootElement.innerHTML !== '') return
  installDragRegions()
  createRoot(rootElement).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </StrictMode>,
  )
}
