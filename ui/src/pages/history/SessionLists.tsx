import { useState } from 'react'
import type { UseQueryResult } from '@tanstack/react-query'
import { BarsLoader } from '../../assistant/live/BarsLoader'
import type { SessionList, SessionType } from '../../assistant/history/history.types'
import { useContextualHelpHistory } from '../../assistant/useContextualHelp'
import { useIntervieweeHistory } from '../../assistant/useInterviewee'
import { GlassLayout } from '../../shell/GlassLayout'
import { Pager } from './Pager'
import { PAGE_SIZE, totalPages } from './pager'
import { SessionCard } from './SessionCard'

interface Props {
  type: SessionType
  query(skip: number, limit: number): UseQueryResult<SessionList>
}

// One service's sessions, ten to a page, from page 1 each time the list is shown.
function SessionPages({ type, query }: Props) {
  const [page, setPage] = useState(1)
  const list = query((page - 1) * PAGE_SIZE, PAGE_SIZE)
  const total = totalPages(list.data?.total_sessions)
  const sessions = list.data?.sessions ?? []
  return (
    <>
      <GlassLayout className="flex min-h-0 flex-1 flex-col rounded-xl bg-purple-500/5 p-4">
        {list.isLoading ? (
          <div className="flex flex-1 items-center justify-center gap-3 text-slate-300">
            <BarsLoader /> Loading Sessions...{' '}
          </div>
        ) : list.isError ? (
          <div className="flex flex-1 items-center justify-center text-red-400">Error loading sessions</div>
        ) : sessions.length > 0 ? (
          <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto pr-1">
            {sessions.map((s) => (
              <SessionCard key={s.session_id} session={s} type={type} />
            ))}
          </div>
        ) : (
          <div className="flex flex-1 items-center justify-center text-slate-400">No sessions found</div>
        )}
      </GlassLayout>
      {list.data && list.data.total_sessions > 0 && total > 1 && (
        <GlassLayout className="rounded-xl bg-purple-500/5 p-2">
          <Pager page={page} total={total} onPage={setPage} />
        </GlassLayout>
      )}
    </>
  )
}

export function IntervieweeSessions() {
  const { intervieweeSessionsQuery } = useIntervieweeHistory()
  return <SessionPages type="Interviewee" query={intervieweeSessionsQuery} />
}

export function HelpSessions() {
  const { helpSessionsQuery } = useContextualHelpHistory()
  return <SessionPages type="Contextual Help" query={helpSessionsQuery} />
}
