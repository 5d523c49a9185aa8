import { invoke } from '../bridge/invoke'
import { PLUGIN } from '../bridge/plugins'

const INTERACTIVE = 'button, a, input, select, textarea, [role="button"]'

// Pressing the primary button on a title-bar cell (not on a control inside it) moves the window.
export function installDragRegions(doc: Document = document): () => void {
  const onDown = (ev: MouseEvent) => {
    if (ev.button !== 0 || ev.detail > 1) return
    const target = ev.target instanceof Element ? ev.target : null
    if (!target?.closest('[data-drag-region]') || target.closest(INTERACTIVE)) return
    invoke(PLUGIN.windowStartDragging).catch((err: unknown) => console.error('Failed to move window:', err))
  }
  doc.addEventListener('mousedown', onDown)
  return () => doc.removeEventListener('mousedown', onDown)
}
