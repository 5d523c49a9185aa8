import { useCallback, useEffect, useRef } from 'react'

// Closer than this to the end counts as being at the end.
export const FOLLOW_SLACK_PX = 50

// Keeps a scrolling list at its end while the user is there: re-checked on every scroll,
// and only a change of the live line scrolls (not each appended entry). Only a scroll upwards
// leaves the end: the list's own smooth scroll moves down through positions far from an end
// that keeps growing while an answer streams, and must not count as the user leaving.
export function useFollowEnd(latest: unknown) {
  const listRef = useRef<HTMLDivElement>(null)
  const endRef = useRef<HTMLDivElement>(null)
  const atEnd = useRef(true)
  const lastTop = useRef(0)

  const onScroll = useCallback(() => {
    const el = listRef.current
    if (!el) return
    if (el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_SLACK_PX) atEnd.current = true
    else if (el.scrollTop < lastTop.current) atEnd.current = false
    lastTop.current = el.scrollTop
  }, [])

  useEffect(() => {
    if (atEnd.current) endRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' })
  }, [latest])

  return { listRef, endRef, onScroll }
}
