import { beforeEach, describe, expect, it, vi } from 'vitest'
import { fireEvent, render, screen } from '@testing-library/react'
import { useFollowEnd } from './useFollowEnd'

function List({ latest, rows }: { latest: string; rows: number }) {
  const { listRef, endRef, onScroll } = useFollowEnd(latest)
  return (
    <div ref={listRef} onScroll={onScroll} data-testid="list">
      {Array.from({ length: rows }, (_, i) => <p key={i}>{i}</p>)}
      <p>{latest}</p>
      <div ref={endRef} data-testid="end" />
    </div>
  )
}

// jsdom lays nothing out: the list reports a 1000 px content in a 400 px window.
function scrollTo(list: HTMLElement, top: number) {
  Object.defineProperty(list, 'scrollHeight', { configurable: true, value: 1000 })
  Object.defineProperty(list, 'clientHeight', { configurable: true, value: 400 })
  list.scrollTop = top
  fireEvent.scroll(list)
}

describe('following the end', () => {
  const scrolled = vi.fn()
  beforeEach(() => {
    scrolled.mockReset()
    Element.prototype.scrollIntoView = scrolled
  })

  it('follows at the end, stops 50 px up, follows again back down, and only on a new live line', () => {
    const { rerender } = render(<List latest="a" rows={3} />)
    const list = screen.getByTestId('list')
    expect(scrolled).toHaveBeenCalledTimes(1)
    expect(scrolled).toHaveBeenLastCalledWith({ behavior: 'smooth', block: 'end' })

    rerender(<List latest="a" rows={4} />)
    expect(scrolled).toHaveBeenCalledTimes(1)

    scrollTo(list, 551)
    rerender(<List latest="b" rows={4} />)
    expect(scrolled).toHaveBeenCalledTimes(2)

    scrollTo(list, 550)
    rerender(<List latest="c" rows={4} />)
    expect(scrolled).toHaveBeenCalledTimes(2)

    scrollTo(list, 600)
    rerender(<List latest="d" rows={4} />)
    expect(scrolled).toHaveBeenCalledTimes(3)
  })

  it('keeps following while its own smooth scroll moves down towards an end that grows', () => {
    const { rerender } = render(<List latest="a" rows={3} />)
    const list = screen.getByTestId('list')
    scrollTo(list, 100) // 500 px from the end, but moving down
    scrollTo(list, 300)
    rerender(<List latest="b" rows={3} />)
    expect(scrolled).toHaveBeenCalledTimes(2)
    scrollTo(list, 200) // the user scrolls up
    rerender(<List latest="c" rows={3} />)
    expect(scrolled).toHaveBeenCalledTimes(2)
  })
})
