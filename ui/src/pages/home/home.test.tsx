import { beforeEach, describe, expect, it, vi } from 'vitest'
import { render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { QueryClientProvider } from '@tanstack/react-query'
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from '@tanstack/react-router'
import { fakeService, type FakeService } from '../../test/fakeServices'
import { queryWrapper } from '../../test/queryWrapper'
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport'
import { PLUGIN } from '../../bridge/plugins'

const services = vi.hoisted(() => ({} as Record<'chat' | 'interview' | 'help', FakeService>))
const signOut = vi.hoisted(() => vi.fn(async () => true))
vi.mock('../../api/useAppClient', async (original) => ({
  ...(await original<typeof import('../../api/useAppClient')>()),
  useChatApi: () => ({ api: services.chat.api }),
  useInterviewApi: () => ({ api: services.interview.api }),
  useHelpApi: () => ({ api: services.help.api }),
}))
vi.mock('../../api/useCognitoAuth', () => ({ useCognitoAuth: () => ({ logout: signOut }) }))
const { HomePage } = await import('./HomePage')

let native: FakeTransport

beforeEach(() => {
  native = installFakeTransport()
  services.chat = fakeService()
  services.interview = fakeService().answer('/get_session_ids_by_user_id', { total_sessions: 0, sessions: [] })
  services.help = fakeService().answer('/get_session_ids_by_user_id', {
    total_sessions: 12,
    sessions: [{ session_id: 'h1', module: 'contextual_help', timestamp: new Date(2025, 2, 5, 15, 7).toISOString() }],
  })
})

function showHome() {
  const { client } = queryWrapper()
  const router = createRouter({ routeTree: createRootRoute({ component: HomePage }), history: createMemoryHistory() })
  render(
    <QueryClientProvider client={client}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  )
}

const tokens = (record: object) => services.chat.answer('/get/tokens', { result: record })

describe('home page', () => {
  it('shows the figures and the latest sessions, and lifts the guard once the token record is there', async () => {
    tokens({ totalTokens: 1000, consumedTokens: 250, accountDisabled: true, accountDisabledReason: '' })
    showHome()
    await waitFor(() => expect(screen.getByRole('group', { name: 'Total Tokens' }).textContent).toBe('Total Tokens1K'), { timeout: 5000 })
    const figure = (name: string) => screen.getByRole('group', { name }).textContent?.replace(name, '')
    expect(['Interviewee Sessions', 'Help Sessions', 'Remaining Tokens', 'Consumed Tokens'].map(figure)).toEqual(['0', '12', '750', '250'])
    expect(screen.queryByTestId('input-guard')).toBeNull()
    expect(screen.queryByTestId('account-disabled')).toBeNull() // disabled, but no reason given
    expect(screen.getByText('No Interviewee sessions found.')).toBeTruthy()
    expect(screen.getByRole('region', { name: 'Last Contextual Help' }).textContent).toContain('Mar 5, 2025 at 3:07 PM')
    expect(services.interview.requests[0]?.params).toMatchObject({ skip: 0, limit: 5, module: 'interviewee' })
  })

  it('keeps the guard while the token record is missing and offers a retry', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    services.chat.answer('/get/tokens', { error: 'down' }, 500)
    showHome()
    await screen.findByRole('alert')
    expect(screen.getByTestId('input-guard')).toBeTruthy()
    tokens({ totalTokens: 10, consumedTokens: 1 })
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }))
    await waitFor(() => expect(screen.queryByTestId('input-guard')).toBeNull())
  })

  it('a disabled account with a reason is covered by the notice; Log out confirms, signs out, clears, leaves', async () => {
    tokens({ totalTokens: 10, consumedTokens: 1, accountDisabled: true, accountDisabledReason: 'Payment overdue' })
    const order: string[] = []
    signOut.mockImplementation(async () => (order.push('logout'), true))
    native
      .on(PLUGIN.dialogConfirm, () => (order.push('confirm'), true))
      .on(PLUGIN.storeDelete, () => (order.push('clear'), true))
      .on('go_to_auth', () => (order.push('go_to_auth'), null))
    showHome()
    const notice = await screen.findByRole('alertdialog', { name: 'Account disabled' })
    expect(notice.textContent).toContain('Payment overdue')
    await userEvent.click(screen.getByRole('button', { name: 'Log out' }))
    await waitFor(() => expect(order.at(-1)).toBe('go_to_auth'))
    expect(order).toEqual(['confirm', 'logout', 'clear', 'go_to_auth'])
    const confirm = native.calls.find((c) => c.cmd === PLUGIN.dialogConfirm)?.args
    expect(confirm).toMatchObject({ message: 'Are you sure you want to log out?', title: 'Logout', kind: 'warning', okButtonLabel: 'Logout' })
  })
})
