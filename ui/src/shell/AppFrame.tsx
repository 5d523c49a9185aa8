import type { ReactNode } from 'react'
import { useSettingsStore } from '../bridge/settings.store'
import { cn } from '../lib/cn'

const SLATE = 'oklch(12.9% 0.042 264.695)'
const PURPLE = 'oklch(29.1% 0.149 302.717)'

// Each stop mixed with transparent so its alpha is opacity × 100 %.
export function frameBackground(opacity: number): string {
  const pct = `${Math.round(Math.min(1, Math.max(0, opacity)) * 1000) / 10}%`
  const mix = (c: string) => `color-mix(in oklch, ${c} ${pct}, transparent)`
  return `linear-gradient(to bottom right, ${mix(SLATE)}, ${mix(PURPLE)}, ${mix(SLATE)})`
}

// The corners are rounded by the frame's own background and by the few surfaces that reach them
// (title bars, full-window overlays), not by clipping: a rounded clip around the whole page made
// every frame of a streaming answer composite the window through a mask, which software GL paid
// for with both cores.
export function AppFrame({ children, className }: { children?: ReactNode; className?: string }) {
  const opacity = useSettingsStore((s) => s.settings.opacity)
  return (
    <div
      data-testid="app-frame"
      className={cn('m-0 flex h-screen w-screen flex-col rounded-frame p-0', className)}
      style={{ backgroundImage: frameBackground(opacity) }}
    >
      {children}
    </div>
  )
}
