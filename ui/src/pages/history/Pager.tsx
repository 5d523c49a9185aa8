import { ChevronLeft, ChevronRight } from 'lucide-react'
import { cn } from '../../lib/cn'
import { pageNumbers } from './pager'

interface Props {
  page: number
  total: number
  onPage(page: number): void
}

const button = 'flex h-8 items-center gap-1 rounded-lg px-3 text-sm text-slate-200 enabled:hover:bg-purple-500/30 disabled:opacity-40'

export function Pager({ page, total, onPage }: Props) {
  return (
    <nav aria-label="Pages" className="flex items-center justify-center gap-2">
      <button type="button" className={button} disabled={page <= 1} onClick={() => onPage(Math.max(page - 1, 1))}>
        <ChevronLeft className="size-4" /> Previous
      </button>
      {pageNumbers(page, total).map((n) => (
        <button
          key={n}
          type="button"
          aria-current={n === page ? 'page' : undefined}
          className={cn(button, 'w-8 justify-center px-0', n === page && 'bg-purple-500/50 font-semibold text-white')}
          onClick={() => onPage(n)}
        >
          {n}
        </button>
      ))}
      <button type="button" className={button} disabled={page >= total} onClick={() => onPage(Math.min(page + 1, total))}>
        Next <ChevronRight className="size-4" />
      </button>
    </nav>
  )
}
