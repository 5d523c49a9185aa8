import { useEffect, useRef, useState } from 'react'
import { Camera, Check, LoaderCircle, Play, Square } from 'lucide-react'
import { cn } from '../../lib/cn'

type CameraLook = 'none' | 'loading' | 'done'

interface Props {
  onScreenShot: () => unknown
  onStartSession: () => void
  // Start or Stop: whether the session as a whole runs.
  isSessionStart: boolean
  // The camera needs an open answer socket; it follows the session when not given.
  canScreenShot?: boolean
  onStopSession: () => void
}

export const DONE_LOOK_MS = 1500

export function SessionControls({ onScreenShot, onStartSession, isSessionStart, canScreenShot = isSessionStart, onStopSession }: Props) {
  const [look, setLook] = useState<CameraLook>('none')
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])

  const shoot = async () => {
    setLook('loading')
    try {
      await onScreenShot()
    } catch (err) {
      // A failed shot still passes through "done"; the hook has reported it.
      console.error('Screenshot failed:', err)
    }
    setLook('done')
    timer.current = setTimeout(() => setLook('none'), DONE_LOOK_MS)
  }

  return (
    <div className="flex items-center justify-end gap-3">
      <button
        type="button"
        aria-label="Take screenshot"
        data-look={look}
        disabled={look !== 'none' || !canScreenShot}
        onClick={shoot}
        className="flex size-10 items-center justify-center rounded-full bg-white/15 text-white transition hover:bg-white/25 disabled:opacity-50"
      >
        {look === 'none' && <Camera className="size-5" />}
        {look === 'loading' && <LoaderCircle className="size-4 animate-spin" />}
        {look === 'done' && <Check className="size-5 text-green-400" />}
      </button>
      {isSessionStart ? (
        <button
          type="button"
          onClick={onStopSession}
          className="flex w-32 items-center justify-center gap-2 rounded-full bg-gradient-to-r from-red-500 to-rose-600 py-2 font-semibold text-white"
        >
          <Square className="size-4 fill-current" />
          Stop
        </button>
      ) : (
        <button
          type="button"
          onClick={onStartSession}
          className={cn('flex w-32 items-center justify-center gap-2 rounded-full py-2 font-semibold text-white', 'bg-gradient-to-r from-green-500 to-emerald-600')}
        >
          <Play className="size-4 fill-current" />
          Start
        </button>
      )}
    </div>
  )
}
