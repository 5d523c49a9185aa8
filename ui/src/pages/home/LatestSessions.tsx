import { List } from 'lucide-react'
import { useNavigate } from '@tanstack/react-router'
import type { UseQueryResult } from '@tanstack/react-query'
import { formatDateTime } from '../../lib/dates'
import { BarsLoader } from '../../assistant/live/BarsLoader'
import { sessionTitle, type SessionList, type SessionType } from '../../assistant/history/history.types'
import { GlassLayout } from '../../shell/GlassLayout'
import { cn } from '../../lib/cn'
import { SessionKindIcon } from '../history/sessionIcons'

interface Props {
  type: SessionType
  list: UseQueryResult<SessionList>
}

// The newest five sessions of one kind; a failed list reads as none.
export function LatestSessions({ type, list }: Props) {
  const navigate = useNavigate()
  const interview = type === 'Interviewee'
  const gradient = interview ? 'from-purple-400 to-pink-400' : 'from-blue-400 to-cyan-400'
  const sessions = list.data?.sessions ?? []
  return (
    <GlassLayout aria-label={`Last ${type}`} role="region" className="flex min-h-0 flex-col gap-3 rounded-xl bg-purple-500/5 p-4">
      {list.isLoading ? (
        <div className="flex flex-1 items-center justify-center text-slate-300"><BarsLoader /></div>
      ) : (list.data?.total_sessions ?? 0) > 0 ? (
        <>
          <h2 className="flex items-center gap-2 font-semibold">
            <SessionKindIcon interview={interview} className={cn('size-5', interview ? 'text-pink-400' : 'text-blue-400')} />
            <span className={cn('bg-linear-to-r bg-clip-text text-transparent', gradient)}>Last {type}</span>
          </h2>
          <div className="flex min-h-0 flex-col gap-2 overflow-y-auto">
            {sessions.map((s) => (
              <button
                key={s.session_id}
                type="button"
                data-testid="latest-session"
                onClick={() => void navigate({ to: '/sessions/$sessionId', params: { sessionId: s.session_id }, search: { type } })}
                className="flex h-12 shrink-0 items-center gap-3 rounded-lg bg-purple-500/10 px-2 text-left transition-colors hover:bg-purple-500/25"
              >
                <span className="flex size-8 items-center justify-center rounded-md bg-purple-500/30">
                  <SessionKindIcon interview={interview} className="size-4" />
                </span>
                <span className="min-w-0 flex-1 truncate text-sm text-slate-100">{sessionTitle(s, type)}</span>
                <span className="text-xs text-slate-400">{formatDateTime(s.timestamp)}</span>
              </button>
            ))}
          </div>
        </>
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 text-slate-400">
          <List className="size-8" />
          <span className="text-sm">No {type} sessions found.</span>
        </div>
      )}
    </GlassLayout>
  )
}
