import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { queryWrapper } from '../../test/queryWrapper'
import { useIntervieweeStore } from '../interviewee.store'
import { decodeBase64, encodeBase64 } from './base64'
import { useCodeTabStore } from './codeTab.store'
import { codeBlockLanguage, extractCodeBlock } from './extractCodeBlock'
import { GeneratedCodePanel } from './GeneratedCodePanel'
import type { CodeItem } from './judge0.types'
import { matchJudgeLanguage } from './matchJudgeLanguage'
import { judge0Client } from './useJudge0'

// The real editor needs a browser; a text area stands in, with the same content and edits.
vi.mock('./CodeEditor', () => ({
  CodeEditor: ({ content, onChange }: { content: string; onChange(v: string): void }) => (
    <textarea aria-label="Code" value={content} onChange={(e) => onChange(e.target.value)} />
  ),
}))

describe('extractCodeBlock', () => {
  it.each([
    ['prose around one block', 'Here it is:\n```python\n  print(1)\n```\nThat prints 1.', 'print(1)'],
    ['no fence: the whole text, trimmed', '  just words\n', 'just words'],
    ['two blocks: the first only', '```js\na()\n```\ntext\n```js\nb()\n```', 'a()'],
    ['language words with + and -', '```c++\nint x;\n```', 'int x;'],
    ['language words with -', '```objective-c\n@end\n```', '@end'],
    ['a fence without a language', '```\nx = 1\n```', 'x = 1'],
    ['no line break after the fence word: no block', '```js a()```', '```js a()```'],
  ])('%s', (_what, text, code) => {
    expect(extractCodeBlock(text)).toBe(code)
  })
})

describe('codeBlockLanguage: the word the editor colours by', () => {
  it.each([
    ['Sure:\n```python\nx = 1\n```', 'python'],
    ['```c++\nint x;\n```', 'c++'],
    ['```\nx = 1\n```', undefined],
    ['no fence at all', undefined],
  ])('%j', (text, word) => {
    expect(codeBlockLanguage(text)).toBe(word)
  })
})

describe('matchJudgeLanguage', () => {
  const langs = [
    { id: 62, name: 'Java (OpenJDK 13.0.1)' },
    { id: 63, name: 'JavaScript (Node.js 12.14.0)' },
    { id: 71, name: 'Python (3.8.1)' },
    { id: 70, name: 'Python (2.7.17)' },
  ]
  it.each([
    ['java: both names contain it, the higher id wins', langs, 'java', 63],
    ['any case', langs, 'PYTHON', 71],
    ['no name contains it', langs, 'rust', undefined],
    ['equal ids: the first', [{ id: 5, name: 'Go (a)' }, { id: 5, name: 'Go (b)' }], 'go', 'Go (a)'],
  ] as const)('%s', (_what, list, name, expected) => {
    const picked = matchJudgeLanguage(list, name)
    expect(typeof expected === 'string' ? picked?.name : picked?.id).toBe(expected)
  })
})

describe('base64', () => {
  it('round-trips non-ASCII text through UTF-8', () => {
    const text = 'héllo → 世界 🎉\n'
    expect(encodeBase64(text)).toBe(Buffer.from(text, 'utf8').toString('base64'))
    expect(decodeBase64(encodeBase64(text))).toBe(text)
  })

  it('reads the service\'s 60-character lines and refuses what is not base64', () => {
    const long = 'x'.repeat(100)
    const wrapped = Buffer.from(long).toString('base64').replace(/(.{60})/g, '$1\n') + '\n'
    expect(decodeBase64(wrapped)).toBe(long)
    expect(() => decodeBase64('not base64!')).toThrow(/^Invalid Base64 string: ./)
    expect(() => decodeBase64(Buffer.from([0xff, 0xfe]).toString('base64'))).toThrow(/^Invalid Base64 string: /)
  })
})

const LANGUAGES = [
  { id: 63, name: 'JavaScript (Node.js 20)' },
  { id: 71, name: 'Python (3.11)' },
]

type Reply = { status: number; data: unknown } | Error
function serve(submissions: (body: Record<string, unknown>) => Reply) {
  const posted: Record<string, unknown>[] = []
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const reply: Reply =
      config.url === '/languages' ? { status: 200, data: LANGUAGES } : submissions((posted[posted.length] = JSON.parse(config.data)))
    if (reply instanceof Error) throw reply
    const response = { data: reply.data, status: reply.status, statusText: '', headers: {}, config }
    if (reply.status >= 400) {
      const { AxiosError } = await import('axios')
      throw new AxiosError('Request failed', 'ERR_BAD_REQUEST', config, null, response)
    }
    return response
  }
  judge0Client.defaults.adapter = adapter
  return posted
}

const answer = (id: number, body: string): CodeItem => ({
  id,
  type: 'coding_ai_response',
  text: `Answer ${id}:\n\`\`\`python\n${body}\n\`\`\``,
  timestamp: new Date(2026, 11, 16, 10, id),
})

function renderPanel(codes: CodeItem[]) {
  const { Wrapper } = queryWrapper()
  const view = render(<GeneratedCodePanel codes={codes} />, { wrapper: Wrapper })
  return { rerender: (next: CodeItem[]) => view.rerender(<GeneratedCodePanel codes={next} />) }
}

const editorText = () => (screen.getByLabelText('Code') as HTMLTextAreaElement).value
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement

// The first render loads the select and the animation library: slow on a busy machine.
describe('GeneratedCodePanel', { timeout: 30_000 }, () => {
  beforeEach(() => {
    useCodeTabStore.setState({ tab: 'editor' })
    useIntervieweeStore.setState({ interviewee: { primaryCodingLang: 'python' } as never })
  })

  it('follows new answers until previous is pressed, and "Newest" catches up', () => {
    serve(() => ({ status: 201, data: {} }))
    const panel = renderPanel([])
    // Empty: one calm word, no idle controls.
    expect(screen.getByTestId('code-empty').textContent).toContain('No code yet')
    expect(screen.queryByRole('button')).toBeNull()

    panel.rerender([answer(1, 'one()')])
    panel.rerender([answer(1, 'one()'), answer(2, 'two()')])
    expect(editorText()).toBe('two()')
    expect(screen.getByTestId('code-time').textContent).toBe('Dec 16, 2026 at 10:02 AM')
    expect(button('Next code').disabled).toBe(true)

    fireEvent.click(button('Previous code'))
    expect(editorText()).toBe('one()')
    expect(button('Newest').getAttribute('aria-pressed')).toBe('false')
    expect(button('Previous code').disabled).toBe(true)

    panel.rerender([answer(1, 'one()'), answer(2, 'two()'), answer(3, 'three()')])
    expect(editorText()).toBe('one()')
    fireEvent.click(button('Newest'))
    expect(editorText()).toBe('three()')

    // Edits live in the current item only: away and back shows the service's text again.
    fireEvent.change(screen.getByLabelText('Code'), { target: { value: 'edited()' } })
    expect(editorText()).toBe('edited()')
    fireEvent.click(button('Previous code'))
    fireEvent.click(button('Next code'))
    expect(editorText()).toBe('three()')
  })

  it('Execute runs the edited code in the language matching the interview and shows its output', async () => {
    const posted = serve(() => ({
      status: 201,
      data: { stdout: encodeBase64('héllo\n'), stderr: encodeBase64('warn\n'), status: { id: 3, description: 'Accepted' } },
    }))
    renderPanel([answer(1, 'print(1)')])
    await waitFor(() => expect(screen.getByText('Python (3.11)')).toBeTruthy())
    fireEvent.change(screen.getByLabelText('Code'), { target: { value: 'print("héllo")' } })
    await act(async () => fireEvent.click(button('Execute')))

    expect(posted).toHaveLength(1)
    expect(posted[0]).toMatchObject({ language_id: 71, stdin: '' })
    expect(decodeBase64(posted[0]!.source_code as string)).toBe('print("héllo")')
    await waitFor(() => expect(screen.getByTestId('execution-output')).toBeTruthy())
    expect(useCodeTabStore.getState().tab).toBe('execution')
    expect(screen.getByText('héllo').className).toContain('text-gray-300')
    expect(screen.getByText('warn').className).toContain('text-red-300')
  })

  it('a failed run shows why in red and leaves Execute usable; a compile error shows its output', async () => {
    const replies: Reply[] = [
      { status: 429, data: { message: 'Too many requests' } },
      new Error('Network Error'),
      { status: 201, data: { stdout: null, compile_output: encodeBase64('Main.java:1: error'), status: { id: 6, description: 'Compilation Error' } } },
    ]
    const posted = serve(() => replies.shift()!)
    renderPanel([answer(1, 'print(1)')])
    await waitFor(() => expect(screen.getByText('Python (3.11)')).toBeTruthy())

    for (const shown of ['HTTP 429: Too many requests', 'Network Error', 'Main.java:1: error']) {
      await act(async () => fireEvent.click(button('Execute')))
      await waitFor(() => expect(screen.getByText(shown).className).toContain('text-red-300'))
      expect(button('Execute').disabled).toBe(false)
    }
    expect(posted).toHaveLength(3)
  })

  it('copy and download take the first code block of the current answer', async () => {
    serve(() => ({ status: 201, data: {} }))
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const blobs: Blob[] = []
    URL.createObjectURL = vi.fn((b: Blob) => (blobs.push(b), 'blob:code'))
    URL.revokeObjectURL = vi.fn()
    const clicked: { name: string; href: string }[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ name: this.download, href: this.getAttribute('href') ?? '' })
    })
    renderPanel([answer(7, 'print(7)')])
    fireEvent.click(button('Copy code'))
    expect(writeText).toHaveBeenCalledWith('print(7)')
    expect(await screen.findByText('Copied')).toBeTruthy()
    // The interview's language names the file's kind.
    fireEvent.click(button('Download'))
    expect(clicked).toEqual([{ name: 'generated_code_7.py', href: 'blob:code' }])
    expect(await blobs[0]!.text()).toBe('print(7)')
    expect(await screen.findByText('Saving generated_code_7.py to Downloads')).toBeTruthy()
  })

  it('Execute does nothing without a language', async () => {
    useIntervieweeStore.setState({ interviewee: { primaryCodingLang: 'cobol' } as never })
    const posted = serve(() => ({ status: 201, data: {} }))
    renderPanel([answer(1, 'print(1)')])
    await waitFor(() => expect(screen.getByText('Select...')).toBeTruthy())
    await act(async () => fireEvent.click(button('Execute')))
    expect(posted).toHaveLength(0)
    expect(useCodeTabStore.getState().tab).toBe('editor')
  })
})
