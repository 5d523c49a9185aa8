import { useEffect, useLayoutEffect, useRef, type ReactNode } from 'react'
import { useRouter, useRouterState } from '@tanstack/react-router'
import { animate } from 'motion'

const DURATION = 0.2
const DISTANCE = 100

// Old page fades out to the left while the new one fades in from the right. The router
// replaces the old page at once, so its look is kept as a copy of its DOM taken just
// before navigation, and that copy is what leaves.
export function PageTransition({ children }: { children: ReactNode }) {
  const router = useRouter()
  const pathname = useRouterState({ select: (s) => s.location.pathname })
  const pageRef = useRef<HTMLDivElement>(null)
  const ghostRef = useRef<HTMLDivElement>(null)
  const snapshot = useRef<Node | null>(null)
  const first = useRef(true)

  useEffect(
    () =>
      router.subscribe('onBeforeNavigate', (event) => {
        if (event.pathChanged && pageRef.current) snapshot.current = pageRef.current.cloneNode(true)
      }),
    [router],
  )

  useLayoutEffect(() => {
    if (first.current) {
      first.current = false
      return
    }
    const page = pageRef.current
    const ghost = ghostRef.current
    if (!page || !ghost) return
    const copy = snapshot.current
    snapshot.current = null
    ghost.replaceChildren()
    if (copy) ghost.appendChild(copy)
    // Both at once: when the engine is busy drawing the new page, a fade-in that waited for the
    // fade-out left the window empty for seconds.
    const out = animate(ghost, { opacity: [1, 0], x: [0, -DISTANCE] }, { duration: DURATION, ease: 'easeIn' })
    const into = animate(page, { opacity: [0, 1], x: [DISTANCE, 0] }, { duration: DURATION, ease: 'easeOut' })
    void out.then(() => ghost.replaceChildren())
    return () => {
      out.stop()
      into.stop()
      ghost.replaceChildren()
      page.style.opacity = '1'
      page.style.transform = ''
    }
  }, [pathname])

  return (
    <div className="relative h-full w-full overflow-hidden">
      <div ref={ghostRef} aria-hidden className="pointer-events-none absolute inset-0" />
      <div ref={pageRef} data-testid="page-area" className="h-full w-full">
        {children}
      </div>
    </div>
  )
}
