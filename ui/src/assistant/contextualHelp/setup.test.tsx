import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { queryWrapper } from '../../test/queryWrapper'
import { useSessionStore } from '../../bridge/session.store'
import { ContextualHelpSetupPage } from './ContextualHelpSetupPage'

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn() }))
vi.mock('../../api/useAppClient', () => ({
  useChatApi: () => ({ api }),
  useHelpApi: () => ({ api }),
}))
const navigate = vi.hoisted(() => vi.fn())
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => navigate }))

beforeEach(() => {
  api.get.mockReset().mockResolvedValue({ data: { result: { totalTokens: 100, consumedTokens: 10 } } })
  api.post.mockReset().mockResolvedValue({ data: { session_id: 'help-1' } })
  navigate.mockReset()
  useSessionStore.setState({ session: { userId: 'user-7', idToken: 't' } })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

async function showForm() {
  const { Wrapper } = queryWrapper()
  render(
    <Wrapper>
      <ContextualHelpSetupPage />
    </Wrapper>,
  )
  await screen.findByText('Upload Documents')
}

const doc = (name = 'notes.final.md') => new File(['# notes'], name, { type: 'text/markdown' })
const box = () => screen.getByTestId('file-drag-field')
const chooser = () => box().querySelector('input[type=file]') as HTMLInputElement
const drop = (...files: File[]) => fireEvent.drop(box(), { dataTransfer: { items: files, files } })
const context = () => screen.getByPlaceholderText('Provide any additional context that might be helpful...') as HTMLTextAreaElement
const description = () => screen.getByPlaceholderText('Describe your use case or what you need help with...') as HTMLTextAreaElement
const type = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } })
const continueButton = () => screen.getByRole('button', { name: /Continue/ }) as HTMLButtonElement
const submit = () => act(async () => fireEvent.click(continueButton()))
const sentParts = () => [...(api.post.mock.calls[0]![1] as FormData).entries()].map(([k, v]) => [k, v instanceof File ? v.name : v])

describe('help setup', () => {
  it('the page shows its texts', async () => {
    await showForm()
    for (const text of ['Contextual Help', 'Document Analysis', 'Context-Aware Responses', 'OR', 'Additional Context', 'Use Case Description'])
      expect(screen.getByText(text)).toBeTruthy()
    expect(screen.getByText(/Upload documents and get AI-powered contextual assistance\./)).toBeTruthy()
  })

  it('Continue needs a file or a description: context alone does not enable it', async () => {
    await showForm()
    expect(continueButton().disabled).toBe(true)
    type(context(), 'a meeting about budgets')
    expect(continueButton().disabled).toBe(true)
    type(context(), '')
    type(description(), 'Help me in a sales call')
    await waitFor(() => expect(continueButton().disabled).toBe(false))
  })

  it('each side locks the other', async () => {
    await showForm()
    type(description(), 'x')
    expect(context().disabled).toBe(true)
    expect(chooser().disabled).toBe(true)
    type(description(), '')
    drop(doc())
    expect(description().disabled).toBe(true)
    expect(context().disabled).toBe(false)
  })

  it.each([
    ['a description alone', () => type(description(), 'Help me in a sales call'), [
      ['usecase', 'Help me in a sales call'],
      ['user_id', 'user-7'],
    ]],
    ['a document with context', () => {
      drop(doc(), doc('second.pdf'))
      type(context(), 'Quarterly review')
    }, [
      ['file', 'notes.final.md'],
      ['file_type', 'md'],
      ['extra_context', 'Quarterly review'],
      ['user_id', 'user-7'],
    ]],
    ['context typed, then locked by a description', () => {
      type(context(), 'Quarterly review')
      type(description(), 'Help me in a sales call')
    }, [
      ['usecase', 'Help me in a sales call'],
      ['extra_context', 'Quarterly review'],
      ['user_id', 'user-7'],
    ]],
    ['a file list emptied by a cancelled chooser, then a description', () => {
      fireEvent.change(chooser(), { target: { files: [doc()] } })
      expect(description().disabled).toBe(true)
      fireEvent.change(chooser(), { target: { files: [] } })
      expect(description().disabled).toBe(false)
      type(description(), 'Help me in a sales call')
    }, [
      ['usecase', 'Help me in a sales call'],
      ['user_id', 'user-7'],
    ]],
  ])('%s sends only its parts, in order, and opens the session', async (_, fill, parts) => {
    await showForm()
    act(() => fill())
    await waitFor(() => expect(continueButton().disabled).toBe(false))
    await submit()
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ to: '/contextualHelp/$sessionId', params: { sessionId: 'help-1' } }))
    expect(api.post.mock.calls[0]![0]).toBe('/init_server')
    expect(sentParts()).toEqual(parts)
  })

  it('an answer without a session id keeps the page as it is', async () => {
    api.post.mockResolvedValue({ data: { error: 'busy' } })
    await showForm()
    type(description(), 'Help me')
    await waitFor(() => expect(continueButton().disabled).toBe(false))
    await submit()
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to initilize a contextual help session.', expect.anything()))
    expect(navigate).not.toHaveBeenCalled()
    expect(description().value).toBe('Help me')
  })
})
