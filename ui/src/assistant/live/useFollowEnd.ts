import { useCallback, useEffect, useRef } from 'react'

// Closer than this to the end counts as being at the end.
export const FOLLOW_SLACK_PX = 50

// Keeps a scrolling list at its end while the user is there: re-checked on every scroll,
// and only a change of the live line scrolls (not each appended entry).
export function useFollowEnd(latest: unknown) {
  const listRef = useRef<HTMLDivElement>(null)
  const endRef = useRef<HTMLDivElement>(null)
  const atEnd = useRef(true)

  const onScroll = useCallback(() => {
    const el = listRef.current
    if (!el) return
    atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_SLACK_PX
  }, [])

  useEffect(() => {
    if (atEnd.current) endRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' })
  }, [latest])

  return { listRef, endRef, onScroll }
}
