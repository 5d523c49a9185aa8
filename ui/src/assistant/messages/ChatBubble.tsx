import type { ReactNode } from 'react'
import { cn } from '../../lib/cn'

interface Props {
  icon: ReactNode
  side: 'start' | 'end'
  time?: string
  // A word beside the time saying where the message came from.
  mark?: string
  label: string
  children: ReactNode
}

// One chat row: round avatar, bubble, the time under it. No backdrop blur: behind the bubbles
// lies only the frame's smooth gradient, where a blur changes no pixel, yet without a GPU every
// blurred surface is blurred again on each frame of a streaming answer.
export function ChatBubble({ icon, side, time, mark, label, children }: Props) {
  return (
    <div
      role="article"
      aria-label={label}
      data-side={side}
      className={cn('flex w-full items-start gap-3', side === 'end' && 'flex-row-reverse')}
    >
      <div className="flex size-10 shrink-0 items-center justify-center rounded-full bg-linear-to-br from-purple-500 to-pink-500 text-white">
        {icon}
      </div>
      <div className={cn('flex min-w-0 flex-1 flex-col gap-1', side === 'end' && 'items-end')}>
        <div className="w-full rounded-2xl bg-purple-500/20 px-4 py-3 text-sm text-slate-100">
          {children}
        </div>
        {(time !== undefined || mark !== undefined) && (
          <div className="flex gap-2 px-1 text-xs text-slate-400">
            {mark !== undefined && <span data-testid="bubble-mark">{mark}</span>}
            {time !== undefined && <time>{time}</time>}
          </div>
        )}
      </div>
    </div>
  )
}
