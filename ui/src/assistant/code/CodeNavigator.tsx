import { useEffect, useEffectEvent, useState } from 'react'
import { ChevronDown, ChevronUp, Clipboard, Code2, Download } from 'lucide-react'
import { cn } from '../../lib/cn'
import { formatDateTime } from '../../lib/dates'
import type { CodeItem } from './judge0.types'

export interface CodeNavigatorProps {
  code: CodeItem | undefined
  length: number
  copy(): void
  download(): void
  onIndexChange(index: number): void
}


export function CodeNavigator({ code, length, copy, download, onIndexChange }: CodeNavigatorProps) {
  const [index, setIndex] = useState(0)
  const [following, setFollowing] = useState(true)

  const showLast = useEffectEvent(() => {
    setIndex(length - 1)
    onIndexChange(length - 1)
  })
  // While following, each new answer is shown the moment it arrives.
  useEffect(() => {
    if (!following || length === 0) return
    showLast()
  }, [length, following, index])

  const step = (by: number) => {
    setFollowing(false)
    const next = Math.min(Math.max(index + by, 0), Math.max(length - 1, 0))
    setIndex(next)
    onIndexChange(next)
  }

  const button = 'flex items-center gap-1 rounded-lg px-2 py-1 text-sm transition disabled:opacity-40 hover:bg-white/10 disabled:hover:bg-transparent'
  return (
    <div className="grid grid-cols-4 items-center gap-2 text-white">
      <div className="flex items-center gap-2 font-medium">
        <Code2 className="size-4" aria-hidden />
        Generated Code
      </div>
      <div className="col-span-2 flex items-center justify-center gap-2">
        <button type="button" aria-label="Previous code" className={button} disabled={index === 0} onClick={() => step(-1)}>
          <ChevronUp className="size-4" />
        </button>
        <button type="button" aria-label="Next code" className={button} disabled={index >= length - 1} onClick={() => step(1)}>
          <ChevronDown className="size-4" />
        </button>
        <span data-testid="code-time" className="min-w-40 text-center text-sm text-white/70">
          {code ? formatDateTime(code.timestamp) : 'No code yet'}
        </span>
        <button
          type="button"
          aria-pressed={following}
          onClick={() => setFollowing((f) => !f)}
          className={cn('rounded-lg px-2 py-1 text-xs font-medium', following ? 'bg-green-600 text-white' : 'bg-white/15 text-white/60')}
        >
          Newest
        </button>
      </div>
      <div className="flex items-center justify-end gap-2">
        <button type="button" aria-label="Copy code" className={button} disabled={!code} onClick={copy}>
          <Clipboard className="size-4" />
        </button>
        <button type="button" className={button} disabled={!code} onClick={download}>
          <Download className="size-4" />
          Download
        </button>
      </div>
    </div>
  )
}
