import { ChevronRight } from 'lucide-react'
import { useNavigate } from '@tanstack/react-router'
import { formatDateTime } from '../../lib/dates'
import { sessionTitle, type SessionSummary, type SessionType } from '../../assistant/history/history.types'
import { SessionKindIcon, isInterview } from './sessionIcons'

// One past session; opens its conversation, telling the detail page which service holds it.
export function SessionCard({ session, type }: { session: SessionSummary; type: SessionType }) {
  const navigate = useNavigate()
  const interview = isInterview(session.module)
  // A hover lights the row up rather than pulsing it: a pulse stopped by the pointer leaving
  // could stay half-faded in the web view until the row was hovered again.
  return (
    <button
      type="button"
      data-testid="session-card"
      onClick={() => void navigate({ to: '/sessions/$sessionId', params: { sessionId: session.session_id }, search: { type } })}
      className="flex h-20 w-full shrink-0 items-center gap-4 rounded-xl bg-purple-500/20 px-3 text-left transition-colors hover:bg-purple-500/35"
    >
      <div className="flex size-16 shrink-0 items-center justify-center rounded-xl bg-linear-to-br from-purple-500 to-blue-500 text-white">
        <SessionKindIcon interview={interview} className="size-7" />
      </div>
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="truncate font-semibold text-slate-100">{sessionTitle(session, interview ? 'Interviewee Session' : 'Contextual Help')}</span>
        <span className="text-sm text-slate-400">
          {interview ? 'Interviewee' : 'Contextual Help'} · {formatDateTime(session.timestamp)}
        </span>
      </div>
      <ChevronRight className="size-5 text-slate-400" />
    </button>
  )
}
