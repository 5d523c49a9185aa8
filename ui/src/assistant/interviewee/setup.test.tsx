import { AxiosError, AxiosHeaders } from 'axios'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { queryWrapper } from '../../test/queryWrapper'
import { useSessionStore } from '../../bridge/session.store'
import { useIntervieweeStore } from '../interviewee.store'
import { IntervieweeSetupPage } from './IntervieweeSetupPage'
import { acceptLabel, acceptsFile } from '../setup/FileDragField'
import { RESUME_ACCEPT } from './IntervieweeForm'

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn() }))
vi.mock('../../api/useAppClient', () => ({
  useChatApi: () => ({ api }),
  useInterviewApi: () => ({ api }),
}))
const navigate = vi.hoisted(() => vi.fn())
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => navigate }))

beforeEach(() => {
  api.get.mockReset().mockResolvedValue({ data: { result: { totalTokens: 100, consumedTokens: 10 } } })
  api.post.mockReset().mockResolvedValue({ data: { session_id: 'sess-1' } })
  navigate.mockReset()
  useSessionStore.setState({ session: { userId: 'user-7', idToken: 't' } })
  useIntervieweeStore.setState({ interviewee: undefined })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

function showPage() {
  const { Wrapper } = queryWrapper()
  return render(
    <Wrapper>
      <IntervieweeSetupPage />
    </Wrapper>,
  )
}

const NOTICE = 'You don’t have enough tokens to start a session. Add more tokens to get started!'

describe('token gate', () => {
  it.each([
    ['100 of 100 used', false, { totalTokens: 100, consumedTokens: 100 }],
    ['99 of 100 used', true, { totalTokens: 100, consumedTokens: 99 }],
    ['no numbers', false, {}],
    ['only a total of 5', true, { totalTokens: 5 }],
  ])('%s → form shown: %s', async (_, form, result) => {
    api.get.mockResolvedValue({ data: { result } })
    showPage()
    expect(await screen.findByText(form ? 'Interview Type' : NOTICE)).toBeTruthy()
  })

  it('a failed balance shows the notice', async () => {
    api.get.mockRejectedValue(new Error('500'))
    showPage()
    expect(await screen.findByText(NOTICE)).toBeTruthy()
  })
})

const file = (name: string, type = 'application/pdf') => new File(['%PDF-1.4'], name, { type })

async function filledForm() {
  showPage()
  await screen.findByText('Interview Type')
  fireEvent.change(screen.getByPlaceholderText('Developer, Designer...'), { target: { value: 'Engineer' } })
}

function drop(...files: File[]) {
  const box = screen.getByTestId('file-drag-field')
  fireEvent.dragEnter(box, { dataTransfer: { items: files, files } })
  expect(screen.getByText('Drop files here')).toBeTruthy()
  fireEvent.drop(box, { dataTransfer: { items: files, files } })
}

const continueButton = () => screen.getByRole('button', { name: /Continue/ })
const sentParts = () => [...(api.post.mock.calls[0]![1] as FormData).entries()].map(([k, v]) => [k, v instanceof File ? v.name : v])

describe('setup form', () => {
  it.each([
    ['resume', 'resume'],
    ['cv.final.PDF', 'PDF'],
  ])('%s is sent with type %s; parts in order; the setup is kept and the session opened', async (name, type) => {
    await filledForm()
    drop(file(name))
    await act(async () => fireEvent.click(continueButton()))
    await waitFor(() => expect(navigate).toHaveBeenCalled())
    expect(api.post.mock.calls[0]![0]).toBe('/init_server')
    expect(sentParts()).toEqual([
      ['resume_file', name],
      ['resume_file_type', type],
      ['job_title', 'Engineer'],
      ['user_id', 'user-7'],
    ])
    expect(navigate).toHaveBeenCalledWith({ to: '/interviewee/$sessionId', params: { sessionId: 'sess-1' } })
    expect(useIntervieweeStore.getState().interviewee).toMatchObject({ interviewtype: 'live', primaryCodingLang: 'javascript', resumeFileType: type })
  })

  it('a file of another kind is refused with a word; of the rest only the first is sent; a phone interview is kept', async () => {
    await filledForm()
    fireEvent.click(screen.getByText('Phone Interview'))
    drop(file('photo.png', 'image/png'))
    expect(screen.getByRole('alert').textContent).toBe('"photo.png" is not a PDF, DOC, DOCX, TXT or MD file. Choose one of those.')
    expect(screen.queryByText('photo.png')).toBeNull()
    drop(file('notes.exe', 'application/octet-stream'), file('second.pdf'), file('third.md', ''))
    expect(screen.getByRole('alert').textContent).toContain('"notes.exe" is not')
    await act(async () => fireEvent.click(continueButton()))
    await waitFor(() => expect(navigate).toHaveBeenCalled())
    expect(sentParts()[0]).toEqual(['resume_file', 'second.pdf'])
    expect(useIntervieweeStore.getState().interviewee?.interviewtype).toBe('phone')
  })

  it.each([
    ['cv.PDF', '', true],
    ['notes.md', '', true],
    ['resume', 'application/pdf', true],
    ['cv.docx.png', 'image/png', false],
    ['archive.pdf.zip', 'application/zip', false],
    ['resume', '', false],
  ])('the résumé field takes %s (%s): %s', (name, type, taken) => {
    expect(acceptsFile(RESUME_ACCEPT, { name, type })).toBe(taken)
  })

  it.each([
    ['Continue is pressed', () => fireEvent.click(continueButton())],
    ['the field is emptied', () => {
      const title = screen.getByPlaceholderText('Developer, Designer...')
      fireEvent.change(title, { target: { value: 'x' } })
      fireEvent.change(title, { target: { value: '' } })
    }],
  ])('an empty job title shows its message once %s, and nothing is sent', async (_, act_) => {
    showPage()
    await screen.findByText('Interview Type')
    expect(screen.queryByText('Job title is required and cannot be empty')).toBeNull()
    await act(async () => act_())
    expect(await screen.findByText('Job title is required and cannot be empty')).toBeTruthy()
    expect(continueButton()).toHaveProperty('disabled', true)
    expect(api.post).not.toHaveBeenCalled()
  })

  it('without a résumé Continue says so and sends nothing', async () => {
    await filledForm()
    await act(async () => fireEvent.click(continueButton()))
    expect(await screen.findByText('Choose a résumé file to continue')).toBeTruthy()
    expect(api.post).not.toHaveBeenCalled()
    drop(file('cv.pdf'))
    expect(screen.queryByText('Choose a résumé file to continue')).toBeNull()
  })

  const refused = new AxiosError('refused', 'ERR_BAD_REQUEST', undefined, undefined, {
    status: 422,
    data: { error: 'cv.pdf holds no text that can be read (a scanned page?).' },
    statusText: '',
    headers: {},
    config: { headers: new AxiosHeaders() },
  })
  it.each([
    ['no session id', () => api.post.mockResolvedValue({ data: {} }), 'The session could not be started. Press Continue to try again.'],
    ['an error', () => api.post.mockResolvedValue({ data: { session_id: 's', error: 'quota' } }), 'The session could not be started. Press Continue to try again.'],
    ['a refused résumé', () => api.post.mockRejectedValue(refused), 'cv.pdf holds no text that can be read (a scanned page?).'],
  ])('an answer with %s says so and changes nothing else', async (_, answer, shown) => {
    answer()
    await filledForm()
    drop(file('cv.pdf'))
    await act(async () => fireEvent.click(continueButton()))
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to initialize interviewee session.', expect.anything()))
    expect(navigate).not.toHaveBeenCalled()
    expect(useIntervieweeStore.getState().interviewee).toBeUndefined()
    expect((screen.getByPlaceholderText('Developer, Designer...') as HTMLInputElement).value).toBe('Engineer')
    expect(screen.getByRole('alert').textContent).toBe(shown)
  })

  it('the accept line keeps the blank after the last extension', () => {
    expect(acceptLabel('.pdf, .doc, .docx, .txt, .md ')).toBe('PDF, DOC, DOCX, TXT, MD ')
  })
})
