import { cn } from '../../lib/cn'

const BARS = [
  { delay: 0, height: 'h-3/5' },
  { delay: 150, height: 'h-full' },
  { delay: 300, height: 'h-4/5' },
  { delay: 450, height: 'h-2/5' },
]

// Pulsing bars: something is loading or streaming.
export function BarsLoader({ className, label = 'Loading' }: { className?: string; label?: string }) {
  return (
    <span role="status" aria-label={label} className={cn('inline-flex h-6 items-center gap-1', className)}>
      {BARS.map(({ delay, height }) => (
        <span key={delay} className={cn('w-1 animate-pulse rounded-full bg-current', height)} style={{ animationDelay: `${delay}ms` }} />
      ))}
    </span>
  )
}
