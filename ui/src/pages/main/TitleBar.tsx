import { useRouter } from '@tanstack/react-router'
import { ArrowLeft, Minus, Square, X } from 'lucide-react'
import { Windows } from '../../bridge/windows'
import { GlassLayout } from '../../shell/GlassLayout'
import { cn } from '../../lib/cn'
import { ContentProtectionControl } from './ContentProtectionControl'
import { OpacityControl } from './OpacityControl'

const windowButton =
  'flex size-6 items-center justify-center rounded text-slate-400 hover:bg-white/10 hover:text-slate-100'

export function TitleBar() {
  const router = useRouter()
  return (
    <GlassLayout role="banner" className="relative z-40 grid shrink-0 grid-cols-4 items-center rounded-t-frame px-2 py-1">
      <div data-drag-region className="flex h-full items-center gap-1">
        <OpacityControl />
        <ContentProtectionControl />
      </div>
      <div data-drag-region className="col-span-2 flex h-full items-center justify-center gap-2">
        <button
          type="button"
          aria-label="Back"
          onClick={() => router.history.back()}
          className="flex size-6 items-center justify-center text-white hover:text-pink-400"
        >
          <ArrowLeft className="size-4" />
        </button>
        <span data-drag-region className="font-semibold text-slate-300 select-none">
          Kelvane
        </span>
        <span className="size-6" aria-hidden />
      </div>
      <div data-drag-region className="flex h-full items-center justify-end gap-1">
        <button type="button" aria-label="Minimize" className={windowButton} onClick={() => void Windows.minimizeCurrentWindow()}>
          <Minus className="size-3.5" />
        </button>
        <button type="button" aria-label="Maximize" className={windowButton} onClick={() => void Windows.maximizeCurrentWindow()}>
          <Square className="size-3" />
        </button>
        <button
          type="button"
          aria-label="Close"
          className={cn(windowButton, 'hover:bg-red-600 hover:text-white')}
          onClick={() => void Windows.closeCurrentWindow()}
        >
          <X className="size-3.5" />
        </button>
      </div>
    </GlassLayout>
  )
}
