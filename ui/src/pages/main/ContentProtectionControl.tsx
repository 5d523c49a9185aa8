import { useEffect, useState } from 'react'
import { Eye, EyeOff } from 'lucide-react'
import { useSettingsStore } from '../../bridge/settings.store'
import { GlassLayout } from '../../shell/GlassLayout'

export const REFUSAL_NOTICE_MS = 6000

// Hiding the windows from screen capture, behind a confirmation.
export function ContentProtectionControl() {
  const contentProtected = useSettingsStore((s) => s.settings.contentProtected)
  const toggle = useSettingsStore((s) => s.toggleContentProtected)
  const [hover, setHover] = useState(false)
  const [confirming, setConfirming] = useState(false)
  const [busy, setBusy] = useState(false)
  const [refused, setRefused] = useState(false)

  useEffect(() => {
    if (!refused) return
    const timer = setTimeout(() => setRefused(false), REFUSAL_NOTICE_MS)
    return () => clearTimeout(timer)
  }, [refused])

  const close = () => {
    setConfirming(false)
    // The pointer is usually over the dialog, not the button, when it closes.
    setHover(false)
  }

  const onYes = async () => {
    setBusy(true)
    try {
      setRefused(!(await toggle()))
    } finally {
      setBusy(false)
      close()
    }
  }

  return (
    <div className="relative" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      <button
        type="button"
        aria-label={contentProtected ? 'Hidden from screen sharing' : 'Visible to screen sharing'}
        aria-pressed={contentProtected}
        onClick={() => {
          setRefused(false)
          setConfirming((c) => !c)
        }}
        className="flex size-6 items-center justify-center rounded text-slate-300 hover:text-white"
      >
        {contentProtected ? (
          <EyeOff data-testid="icon-eye-off" className="size-4" />
        ) : (
          <Eye data-testid="icon-eye" className="size-4" />
        )}
      </button>
      {refused && !confirming && (
        <GlassLayout
          role="status"
          className="absolute top-full left-0 z-50 w-64 rounded-md bg-red-900/80 px-2 py-1 text-xs"
        >
          This system cannot hide windows from screen capture.
        </GlassLayout>
      )}
      {hover && !confirming && !refused && (
        <GlassLayout
          role="tooltip"
          className="absolute top-full left-0 z-50 rounded-md bg-purple-900/80 px-2 py-1 text-xs whitespace-nowrap"
        >
          Hide this window from screen-sharing apps.
        </GlassLayout>
      )}
      {confirming && (
        <GlassLayout
          role="dialog"
          aria-label="Content protection"
          className="absolute top-full left-0 z-50 w-72 rounded-lg bg-purple-900/80 p-3 text-sm"
        >
          <p className="mb-3">
            {contentProtected
              ? 'Do you really want to stop hiding the app?'
              : 'Do you really want to hide the app from sharing?'}
          </p>
          <div className="flex justify-end gap-2">
            <button
              type="button"
              onClick={close}
              className="rounded px-3 py-1 text-slate-200 hover:bg-white/10"
            >
              No
            </button>
            <button
              type="button"
              disabled={busy}
              onClick={() => void onYes()}
              className="rounded bg-purple-600 px-3 py-1 text-white hover:bg-purple-500 disabled:opacity-60"
            >
              Yes
            </button>
          </div>
        </GlassLayout>
      )}
    </div>
  )
}
