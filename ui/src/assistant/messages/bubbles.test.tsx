import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { render, screen } from '@testing-library/react'
import dayjs from 'dayjs'
import { AiMessage } from './AiMessage'
import { TranscriptMessage } from './TranscriptMessage'

const at = new Date(2025, 2, 5, 15, 7).getTime() // local time

describe('chat bubbles', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 0, 2, 9, 30))
  })
  afterEach(() => vi.useRealTimers())

  it('a transcript entry shows the caption box above the text and its local time', () => {
    render(<TranscriptMessage text="What is **Rust**?" timestamp={at} caption="system design" />)
    const bubble = screen.getByRole('article', { name: 'Transcript' })
    const caption = screen.getByTestId('transcript-caption')
    expect(caption.textContent).toBe('system design')
    expect(caption.className).toContain('capitalize')
    expect(caption.compareDocumentPosition(screen.getByText('Rust')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
    expect(bubble.querySelector('time')?.textContent).toBe('Mar 5, 2025 at 3:07 PM')
    expect(bubble.dataset.side).toBe('start')
  })

  it('a transcript entry without a timestamp shows the current time, without a caption no box', () => {
    render(<TranscriptMessage text="hi" />)
    expect(screen.getByRole('article').querySelector('time')?.textContent).toBe(dayjs().format('MMM D, YYYY [at] h:mm A'))
    expect(screen.queryByTestId('transcript-caption')).toBeNull()
  })

  it.each([
    [{ text: 'done', date: at, direction: 'end' as const }, 'end', 'Mar 5, 2025 at 3:07 PM'],
    [{ text: 'streaming…' }, 'start', undefined],
  ])('an answer sits on its side and shows a date only when given (%#)', (props, side, time) => {
    render(<AiMessage {...props} />)
    const bubble = screen.getByRole('article', { name: 'Answer' })
    expect(bubble.dataset.side).toBe(side)
    expect(bubble.querySelector('time')?.textContent).toBe(time)
  })
})
