import { beforeEach, describe, expect, it, vi } from 'vitest'
import { render, screen, within } from '@testing-library/react'
import { pageNumbers, totalPages } from './pager'
import { fetchSessionDetails, fetchSessionList } from '../../assistant/history/historyRequests'
import { useSessionStore } from '../../bridge/session.store'
import type { Session } from '../../bridge/session'
import { fakeService, type FakeService } from '../../test/fakeServices'
import { queryWrapper } from '../../test/queryWrapper'

const services = vi.hoisted(() => ({ interview: undefined as FakeService | undefined, help: undefined as FakeService | undefined }))
vi.mock('../../api/useAppClient', async (original) => ({
  ...(await original<typeof import('../../api/useAppClient')>()),
  useInterviewApi: () => ({ api: services.interview!.api }),
  useHelpApi: () => ({ api: services.help!.api }),
}))
const { SessionDetailPage } = await import('./SessionDetailPage')

beforeEach(() => {
  services.interview = fakeService()
  services.help = fakeService()
  useSessionStore.setState({ session: undefined })
})

describe('pager', () => {
  it.each([
    [0, 1, 1, [1]],
    [10, 1, 1, [1]],
    [11, 1, 2, [1, 2]],
    [95, 1, 10, [1, 2, 3, 4, 5]],
    [95, 7, 10, [5, 6, 7, 8, 9]],
    [95, 10, 10, [6, 7, 8, 9, 10]],
  ])('%i sessions on page %i: %i pages, numbers %j', (sessions, page, pages, numbers) => {
    expect(totalPages(sessions)).toBe(pages)
    expect(pageNumbers(page, pages)).toEqual(numbers)
  })
})

describe('history requests', () => {
  it('sends user_id only when a user is signed in, module only for interviews', async () => {
    const s = services.interview!.answer('/get_session_ids_by_user_id', { total_sessions: 1, sessions: [] })
    await fetchSessionList(s.api, 0, 10, 'interviewee')
    useSessionStore.setState({ session: { userId: 'u-7' } as Session })
    await fetchSessionList(s.api, 10, 10)
    expect(s.requests.map((r) => r.params)).toEqual([
      { skip: 0, limit: 10, module: 'interviewee' },
      { user_id: 'u-7', skip: 10, limit: 10 },
    ])
  })

  it('reads an empty body as no sessions / no details, and epoch digits as a time', async () => {
    const s = services.interview!.answer('/get_session_ids_by_user_id', '').answer('/get_session_by_id', '')
    expect(await fetchSessionList(s.api, 0, 5)).toEqual({ total_sessions: 0, sessions: [] })
    expect(await fetchSessionDetails(s.api, 'x')).toBeNull()
    s.answer('/get_session_ids_by_user_id', { total_sessions: 1, sessions: [{ session_id: 'a', module: 'm', timestamp: '1741187220000' }] })
    expect((await fetchSessionList(s.api, 0, 5)).sessions[0]?.timestamp).toBe(1741187220000)
  })
})

const at = (h: number, m: number) => new Date(2025, 2, 5, h, m).getTime()

describe('session detail page', () => {
  const messages = [
    { sender: 'Interviewer', content: 'Tell me about **Rust**', timestamp: at(15, 7), metadata: { job_title: 'Backend Engineer', filename: 'cv.pdf' } },
    { sender: 'file', content: 'cv.pdf contents', timestamp: at(15, 7), metadata: { filename: 'cv.pdf' } },
    { sender: 'file', content: 'a file without metadata', timestamp: at(15, 8) },
    { sender: 'Vision-Image-Analysis', content: 'A code editor with a *bug*', timestamp: at(15, 9) },
    { sender: 'Others', content: 'someone else spoke', timestamp: at(15, 9) },
    { sender: 'usecase', content: 'Prepare a sales call', timestamp: at(15, 10) },
    { sender: 'AI', content: '## Answer\n\nUse `cargo`', timestamp: at(15, 11) },
  ]

  it('draws heard messages as transcripts, answers on the end side, the use case as a card, and skips files with metadata', async () => {
    services.interview!.answer('/get_session_by_id', { messages })
    const { Wrapper } = queryWrapper()
    render(<SessionDetailPage sessionId="S-1" type="interviewee" />, { wrapper: Wrapper })
    const chat = await screen.findByTestId('session-chat')
    const rows = [...chat.children].map((el) =>
      el.getAttribute('role') === 'article' ? `${el.getAttribute('aria-label')}/${(el as HTMLElement).dataset.side}` : el.getAttribute('aria-label'),
    )
    expect(rows).toEqual(['Transcript/start', 'Answer/end', 'Transcript/start', 'Transcript/start', 'Use Case', 'Answer/end'])
    expect(within(chat.children[1] as HTMLElement).getByText('a file without metadata')).toBeTruthy()
    expect(chat.textContent).not.toContain('cv.pdf contents')
    expect(within(chat.children[5] as HTMLElement).getByRole('heading', { name: 'Answer' })).toBeTruthy()
    expect(chat.children[5]?.querySelector('time')?.textContent).toBe('Mar 5, 2025 at 3:11 PM')

    const title = screen.getByRole('heading', { level: 1 })
    expect(title.textContent).toBe('interviewee')
    expect(title.className).toContain('capitalize')
    expect(title.nextElementSibling?.textContent).toBe('Mar 5, 2025 at 3:07 PM')
    expect(screen.getByTestId('session-metadata').textContent).toBe('Backend Engineercv.pdf')
    expect(services.interview!.requests[0]?.params).toEqual({ session_id: 'S-1' })
    expect(services.help!.requests).toHaveLength(0)
  })

  it('reads help sessions from the help service; no metadata, no box; no type, empty title', async () => {
    services.help!.answer('/get_session_by_id', { messages: [{ sender: 'Others', content: 'hello', timestamp: at(9, 5) }] })
    services.interview!.answer('/get_session_by_id', { messages: [{ sender: 'AI', content: 'hi' }] })
    const first = queryWrapper()
    const view = render(<SessionDetailPage sessionId="H-1" type="Contextual Help" />, { wrapper: first.Wrapper })
    expect((await screen.findByRole('heading', { level: 1 })).textContent).toBe('Contextual Help')
    expect(screen.getByText('hello')).toBeTruthy()
    expect(screen.queryByTestId('session-metadata')).toBeNull()
    expect(services.interview!.requests).toHaveLength(0)
    view.unmount()

    const second = queryWrapper()
    render(<SessionDetailPage sessionId="I-1" />, { wrapper: second.Wrapper })
    expect(await screen.findByText('hi')).toBeTruthy()
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('')
  })

  it('keeps the spinner for a failed or empty answer', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    services.interview!.answer('/get_session_by_id', '')
    const { Wrapper, client } = queryWrapper()
    render(<SessionDetailPage sessionId="gone" type="Interviewee" />, { wrapper: Wrapper })
    await vi.waitFor(() => expect(client.getQueryState(['interviewee-details', 'gone'])?.status).toBe('success'))
    expect(screen.getByRole('status', { name: 'Loading session' })).toBeTruthy()
  })
})
