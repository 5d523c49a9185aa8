import { useState } from 'react'
import { Droplet } from 'lucide-react'
import { useSettingsStore } from '../../bridge/settings.store'
import { GlassLayout } from '../../shell/GlassLayout'

// Transparency of the window frame: a hover popover with a 10–100 % slider.
export function OpacityControl() {
  const opacity = useSettingsStore((s) => s.settings.opacity)
  const setOpacity = useSettingsStore((s) => s.setOpacity)
  const [open, setOpen] = useState(false)
  const percent = Math.round(opacity * 100)

  return (
    <div className="relative" onMouseEnter={() => setOpen(true)} onMouseLeave={() => setOpen(false)}>
      <button
        type="button"
        aria-label="Transparency"
        className="flex size-6 items-center justify-center rounded text-slate-300 hover:text-white"
      >
        <Droplet className="size-4" />
      </button>
      {open && (
        <GlassLayout
          role="dialog"
          aria-label="Transparency"
          className="absolute top-full left-0 z-50 w-40 rounded-lg bg-purple-900/80 p-3 text-xs text-slate-100"
        >
          <div className="mb-2 flex justify-between">
            <span>Transparency</span>
            <span data-testid="opacity-value">{percent}%</span>
          </div>
          <input
            type="range"
            aria-label="Transparency slider"
            min={10}
            max={100}
            step={1}
            value={percent}
            onChange={(e) => setOpacity(Number(e.currentTarget.value) / 100)}
            className="w-full accent-purple-400"
          />
        </GlassLayout>
      )}
    </div>
  )
}
