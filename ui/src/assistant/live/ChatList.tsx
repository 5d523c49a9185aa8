import { useLayoutEffect, useRef, type ReactNode } from 'react'
import { useVirtualizer } from '@tanstack/react-virtual'
import { EmptyMessages } from './EmptyMessages'

// The list's gap-3, kept between the rows the virtualizer places itself.
const GAP_PX = 12
// Closer than this to the end counts as being at the end.
const FOLLOW_SLACK_PX = 50
// The key of the row still being written; items are keyed by their ids, never by this.
const TAIL_KEY = 'tail'

interface Props<T> {
  testId: string
  items: T[]
  // Each item's key, stable as items are appended.
  keys: (string | number)[]
  estimatePx: number
  render: (item: T) => ReactNode
  // The row still being written (a live line, a streamed answer), after the items.
  tail: ReactNode
}

// A scrolling chat list that opens at its end and stays there while the user does: appended
// rows and a growing last row keep it pinned; after a scroll up, nothing moves it. Only the rows
// in or near sight are in the document: a session of hours would otherwise keep every bubble
// it ever showed laid out, and the page's memory would grow with each exchange.
export function ChatList<T>({ testId, items, keys, estimatePx, render, tail }: Props<T>) {
  const listRef = useRef<HTMLDivElement>(null)
  const rows = useVirtualizer({
    count: items.length + (tail ? 1 : 0),
    getScrollElement: () => listRef.current,
    estimateSize: () => estimatePx,
    getItemKey: (i) => keys[i] ?? TAIL_KEY,
    gap: GAP_PX,
    overscan: 4,
    anchorTo: 'end',
    followOnAppend: true,
    scrollEndThreshold: FOLLOW_SLACK_PX,
    // Rows follow the scroll in the next render, not in a synchronous one inside the scroll event.
    useFlushSync: false,
  })
  useLayoutEffect(() => rows.scrollToEnd(), [rows])

  return (
    <div ref={listRef} data-testid={testId} className="flex max-h-[600px] flex-col overflow-y-auto pr-1">
      {items.length === 0 && !tail ? (
        <EmptyMessages />
      ) : (
        <div data-rows={items.length} className="relative w-full shrink-0" style={{ height: rows.getTotalSize() }}>
          {rows.getVirtualItems().map((row) => {
            const item = items[row.index]
            return (
              <div
                key={row.key}
                data-index={row.index}
                ref={rows.measureElement}
                className="absolute top-0 left-0 w-full"
                style={{ transform: `translateY(${row.start}px)` }}
              >
                {item === undefined ? tail : render(item)}
              </div>
            )
          })}
        </div>
      )}
    </div>
  )
}
