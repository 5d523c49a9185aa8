import { memo, useEffect, useState } from 'react'
import { formatDateTime } from '../../lib/dates'
import type { ShotItem } from './screenshot.types'

const Card = memo(function Card({ shot, onOpen }: { shot: ShotItem; onOpen: (shot: ShotItem) => void }) {
  return (
    <figure className="overflow-hidden rounded-lg bg-white/10">
      <button type="button" onClick={() => onOpen(shot)} className="block w-full cursor-zoom-in" aria-label="Open screenshot">
        <img src={shot.url} alt="Screenshot" className="aspect-video w-full bg-black/40 object-contain" />
      </button>
      <figcaption className="px-2 py-1 text-xs text-white/70">{formatDateTime(shot.timestamp)}</figcaption>
    </figure>
  )
})

// The shot at the window's size; a click anywhere or Escape closes it.
function ShotViewer({ shot, onClose }: { shot: ShotItem; onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [onClose])
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={`Screenshot of ${formatDateTime(shot.timestamp)}`}
      onClick={onClose}
      className="fixed inset-0 z-50 flex cursor-zoom-out items-center justify-center bg-black/80 p-6"
    >
      <img src={shot.url} alt="Screenshot, enlarged" className="max-h-full max-w-full rounded-md object-contain shadow-2xl" />
    </div>
  )
}

export function ScreenshotGrid({ shots }: { shots: ShotItem[] }) {
  const [open, setOpen] = useState<ShotItem | null>(null)
  return (
    <>
      <div className="grid grid-cols-[repeat(auto-fill,minmax(13rem,1fr))] gap-3">
        {shots.map((s) => (
          <Card key={s.id} shot={s} onOpen={setOpen} />
        ))}
      </div>
      {open && <ShotViewer shot={open} onClose={() => setOpen(null)} />}
    </>
  )
}
