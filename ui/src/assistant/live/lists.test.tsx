import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { AiMessageList } from './AiMessageList'
import { ScreenshotGrid } from './ScreenshotGrid'
import { TranscriptList } from './TranscriptList'
import type { TranscriptEntry, TranscriptionEvent } from './transcription.types'

// Counts bubble renders, to show that appending leaves the shown bubbles alone.
const rendered = vi.hoisted(() => ({ transcript: [] as string[], answer: [] as string[] }))
vi.mock('../messages/TranscriptMessage', () => ({
  TranscriptMessage: ({ text, caption }: { text: string; caption?: string }) => {
    rendered.transcript.push(text)
    return <p data-testid="bubble">{caption ? `[${caption}] ` : ''}{text}</p>
  },
}))
vi.mock('../messages/AiMessage', () => ({
  AiMessage: ({ text, date }: { text: string; date?: unknown }) => {
    rendered.answer.push(text)
    return <p data-testid="bubble">{text}{date === undefined ? ' (streaming)' : ''}</p>
  },
}))

beforeEach(() => {
  rendered.transcript = []
  rendered.answer = []
})

const entry = (text: string, uuid = text): TranscriptEntry => ({ text, uuid, timestamp: 1_700_000_000_000 })
const bubbles = () => screen.queryAllByTestId('bubble').map((b) => b.textContent)

describe('TranscriptList', () => {
  it('shows entries then the live line, which gives way to its final', () => {
    const interim: TranscriptionEvent = { event: 'intrim', data: { uuid: 'u', text: 'what is a clo' } }
    const { rerender } = render(<TranscriptList history={[entry('Hello')]} latest={interim} />)
    expect(bubbles()).toEqual(['Hello', 'what is a clo'])
    rerender(<TranscriptList history={[entry('Hello'), entry('What is a closure?')]} latest={undefined} />)
    expect(bubbles()).toEqual(['Hello', 'What is a closure?'])
  })

  it.each([
    ['an error event', { event: 'error', data: { message: 'lost' } }],
    ['an unmatched event', { event: 'unMatch', data: { reason: 'Unmatched Speech' } }],
    ['an empty interim', { event: 'intrim', data: { uuid: 'u', text: '' } }],
  ] as [string, TranscriptionEvent][])('%s shows no live line', (_, latest) => {
    render(<TranscriptList history={[]} latest={latest} />)
    expect(bubbles()).toEqual([])
    expect(screen.getByText("You don't have any messages yet")).toBeTruthy()
  })

  it('appending renders only the new bubble, also when a turn repeats its id', () => {
    const history = [entry('one', 'turn'), entry('two', 'turn'), entry('three')]
    const { rerender } = render(<TranscriptList history={history} latest={undefined} />)
    expect(rendered.transcript).toEqual(['one', 'two', 'three'])
    rerender(<TranscriptList history={[...history, entry('four', 'turn')]} latest={undefined} />)
    expect(rendered.transcript).toEqual(['one', 'two', 'three', 'four'])
    expect(bubbles()).toEqual(['one', 'two', 'three', 'four'])
  })

  it('a long transcript has only the rows in sight in the document, in order, and renders only what is new', () => {
    const many = Array.from({ length: 250 }, (_, i) => entry(`e${i}`))
    const { rerender } = render(<TranscriptList history={many} latest={undefined} />)
    const top = bubbles()
    expect(top.length).toBeLessThan(20)
    expect(top).toEqual(many.slice(0, top.length).map((e) => e.text))

    const list = screen.getByTestId('transcript-list')
    // Rows not yet shown count at their estimate, so the end moves as the last ones are measured.
    for (let i = 0; i < 2; i++) {
      const height = parseFloat((list.querySelector('[data-rows]') as HTMLElement).style.height)
      Object.defineProperty(list, 'scrollHeight', { configurable: true, value: height })
      act(() => {
        list.scrollTop = height - 600 // the setup's viewport
        fireEvent.scroll(list)
      })
    }
    expect(bubbles().at(-1)).toBe('e249')
    expect(bubbles()).not.toContain('e0')

    rendered.transcript = []
    rerender(<TranscriptList history={[...many, entry('last')]} latest={undefined} />)
    expect(rendered.transcript).toEqual(['last'])
    expect(bubbles().at(-1)).toBe('last')
    expect(list.querySelector('[data-rows]')?.getAttribute('data-rows')).toBe('251')
  })

  it('an entry with a caption shows it', () => {
    render(<TranscriptList history={[{ ...entry('1920x1080 RGBA'), caption: 'Screen' }]} latest={undefined} />)
    expect(bubbles()).toEqual(['[Screen] 1920x1080 RGBA'])
  })
})

describe('AiMessageList', () => {
  const answer = (id: number, content: string) => ({ id, content, timestamp: new Date(2026, 0, 1) })

  it('empty, then answers, then the answer being streamed; appending leaves shown answers alone', () => {
    const { rerender } = render(<AiMessageList messages={[]} latest="" />)
    expect(screen.getByText("You don't have any messages yet")).toBeTruthy()
    const first = answer(1, 'First')
    rerender(<AiMessageList messages={[first]} latest="Sec" />)
    expect(bubbles()).toEqual(['First', 'Sec (streaming)'])
    rendered.answer = []
    rerender(<AiMessageList messages={[first, answer(2, 'Second')]} latest="" />)
    expect(bubbles()).toEqual(['First', 'Second'])
    expect(rendered.answer).toEqual(['Second'])
  })
})

describe('ScreenshotGrid', () => {
  it('shows each shot with its time', () => {
    const at = new Date(2026, 11, 16, 9, 5).getTime()
    render(<ScreenshotGrid shots={[{ id: 2, url: 'blob:b', timestamp: at }, { id: 1, url: 'blob:a', timestamp: at }]} />)
    const images = screen.getAllByAltText('Screenshot') as HTMLImageElement[]
    expect(images.map((i) => i.getAttribute('src'))).toEqual(['blob:b', 'blob:a'])
    expect(screen.getAllByText('Dec 16, 2026 at 9:05 AM')).toHaveLength(2)
  })

  it('a thumbnail opens large; a click or Escape closes it', () => {
    const at = new Date(2026, 11, 16, 9, 5).getTime()
    render(<ScreenshotGrid shots={[{ id: 2, url: 'blob:b', timestamp: at }, { id: 1, url: 'blob:a', timestamp: at }]} />)
    for (const close of [(d: HTMLElement) => fireEvent.click(d), () => fireEvent.keyDown(window, { key: 'Escape' })]) {
      fireEvent.click(screen.getAllByRole('button', { name: 'Open screenshot' })[1]!)
      const viewer = screen.getByRole('dialog')
      expect((screen.getByAltText('Screenshot, enlarged') as HTMLImageElement).getAttribute('src')).toBe('blob:a')
      close(viewer)
      expect(screen.queryByRole('dialog')).toBeNull()
    }
  })
})
