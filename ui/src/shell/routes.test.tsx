import { beforeEach, describe, expect, it, vi } from 'vitest'
import { render, screen, waitFor } from '@testing-library/react'
import { QueryClientProvider } from '@tanstack/react-query'
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router'
import { createAppRouter, createQueryClient } from './router'
import { start } from './start'
import { installFakeTransport, fail } from '../test/fakeTransport'
import { forgetSessionStore } from '../bridge/session'

beforeEach(() => {
  installFakeTransport()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

async function renderAt(path: string) {
  const queryClient = createQueryClient()
  const router = createAppRouter(queryClient, createMemoryHistory({ initialEntries: [path] }))
  render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  )
  await waitFor(() => expect(router.state.status).toBe('idle'))
  return router
}

describe('route table', () => {
  // Letter case and a trailing slash do not matter; the rail links to capitalised paths.
  it.each([
    ['/Sessions', '/(app)/sessions/', 'Sessions'],
    ['/sessions', '/(app)/sessions/', 'Sessions'],
    ['/sessions/', '/(app)/sessions/', 'Sessions'],
    ['/ContextualHelp', '/(app)/contextualHelp/', 'Contextual Help'],
    ['/PROFILE/', '/(app)/profile/', 'Profile'],
    ['/Interviewee/abc-123', '/(app)/interviewee/$sessionId/', 'Interview session'],
    ['/', '/(app)/', 'Home'],
    ['/auth/Step2', '/auth/step2/', 'Welcome Back'],
  ])('%s reaches %s', async (path, routeId, heading) => {
    const router = await renderAt(path)
    expect(router.state.matches.at(-1)?.routeId).toBe(routeId)
    expect(await screen.findByRole('heading', { name: heading })).toBeTruthy()
  })

  it('keeps the path parameter', async () => {
    const router = await renderAt('/sessions/S-42?type=interview')
    const match = router.state.matches.at(-1)
    expect(match?.params).toEqual({ sessionId: 'S-42' })
    expect(match?.search).toEqual({ type: 'interview' })
  })

  it('an unknown path shows Not Found inside the frame, with a way home', async () => {
    const router = await renderAt('/no/such/page')
    const frame = await screen.findByTestId('app-frame')
    expect(frame.textContent).toContain('Not Found')
    screen.getByRole('link', { name: 'Go to the home page' }).click()
    await waitFor(() => expect(router.state.matches.at(-1)?.routeId).toBe('/(app)/'))
  })
})

describe('start-up', () => {
  it('shows a clear message when the session store cannot be opened', async () => {
    forgetSessionStore()
    installFakeTransport().on('plugin:store|load', fail('Cannot autolaunch D-Bus'))
    const root = document.createElement('div')
    document.body.appendChild(root)
    await start(root)
    await waitFor(() => expect(root.querySelector('[role="alert"]')).not.toBeNull())
    expect(root.textContent).toContain('Kelvane cannot start')
    expect(root.textContent).toContain('Cannot autolaunch D-Bus')
    root.remove()
  })

  it('renders nothing until the store is open, then starts settings and session', async () => {
    forgetSessionStore()
    const fake = installFakeTransport()
    let open!: (rid: number) => void
    fake.on('plugin:store|load', () => new Promise<number>((r) => (open = r)))
    window.history.replaceState(null, '', '/profile')
    const root = document.createElement('div')
    document.body.appendChild(root)
    const started = start(root)
    await new Promise((r) => setTimeout(r, 20))
    expect(root.innerHTML).toBe('')
    expect(fake.names()).toEqual(['plugin:store|load'])
    open(1)
    await started
    await waitFor(() => expect(fake.names()).toContain('read_settings'))
    await waitFor(() => expect(fake.names()).toContain('plugin:store|get'))
    expect(await screen.findByRole('heading', { name: 'Profile' })).toBeTruthy()
    root.remove()
  })
  it('the entry document the main window opens is the home page, and no way back leads to it', async () => {
    forgetSessionStore()
    installFakeTransport()
    window.history.replaceState(null, '', '/index.html')
    const root = document.createElement('div')
    document.body.appendChild(root)
    await start(root)
    expect(await screen.findByRole('heading', { name: 'Home' })).toBeTruthy()
    expect(window.location.pathname).toBe('/')
    expect(root.textContent).not.toContain('Not Found')
    root.remove()
  })
})
