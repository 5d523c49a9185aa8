import { X } from 'lucide-react'
import { Windows } from '../../bridge/windows'
import { GlassLayout } from '../../shell/GlassLayout'
import { ContentProtectionControl } from '../main/ContentProtectionControl'
import { OpacityControl } from '../main/OpacityControl'

// Closing the sign-in window closes the main window too.
async function closeBoth() {
  await Windows.closeWindow('main')
  await Windows.closeCurrentWindow()
}

export function AuthTitleBar() {
  return (
    <GlassLayout role="banner" className="relative z-40 grid shrink-0 grid-cols-4 items-center rounded-t-frame px-2 py-1">
      <div data-drag-region className="flex h-full items-center gap-1">
        <OpacityControl />
        <ContentProtectionControl />
      </div>
      <div data-drag-region className="col-span-2 flex h-full items-center justify-center select-none" />
      <div data-drag-region className="flex h-full items-center justify-end">
        <button
          type="button"
          aria-label="Close"
          onClick={() => void closeBoth()}
          className="flex size-6 items-center justify-center rounded text-slate-300 hover:bg-red-600 hover:text-white"
        >
          <X className="size-3.5" />
        </button>
      </div>
    </GlassLayout>
  )
}
