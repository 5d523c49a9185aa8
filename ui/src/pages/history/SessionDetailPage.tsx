import { formatDateTime } from '../../lib/dates'
import { BarsLoader } from '../../assistant/live/BarsLoader'
import { useContextualHelpHistory } from '../../assistant/useContextualHelp'
import { useIntervieweeHistory } from '../../assistant/useInterviewee'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import { SessionDetailsChat } from './SessionDetailsChat'

interface Props {
  sessionId: string
  // "Interviewee" or "Contextual Help"; anything else reads the interview service.
  type?: string
}

export function SessionDetailPage({ sessionId, type }: Props) {
  const help = type === 'Contextual Help'
  const helpDetails = useContextualHelpHistory().helpDetailsQuery(sessionId, help)
  const interviewDetails = useIntervieweeHistory().intervieweeDetailsQuery(sessionId, !help)
  const details = (help ? helpDetails : interviewDetails).data

  // Also for a failed or empty answer: the title bar's back button leaves the page.
  if (!details) {
    return (
      <Layout className="flex h-full items-center justify-center text-slate-300">
        <BarsLoader label="Loading session" />
      </Layout>
    )
  }
  const first = details.messages[0]
  const meta = first?.metadata
  return (
    <Layout className="flex h-full flex-col gap-6 p-6">
      <GlassLayout className="flex shrink-0 items-center justify-between gap-4 rounded-xl bg-purple-500/20 p-4">
        <div className="flex flex-col">
          <h1 className="bg-linear-to-r from-purple-400 to-pink-400 bg-clip-text text-2xl font-bold text-transparent capitalize">
            {type ?? ''}
          </h1>
          {first?.timestamp !== undefined && (
            <span className="text-sm text-slate-400">{formatDateTime(first.timestamp)}</span>
          )}
        </div>
        {meta && (
          <div data-testid="session-metadata" className="flex flex-col rounded-lg bg-purple-900/40 px-3 py-2 text-right text-sm text-slate-200">
            {meta.job_title && <span>{meta.job_title}</span>}
            {meta.filename && <span>{meta.filename}</span>}
          </div>
        )}
      </GlassLayout>
      <GlassLayout className="flex min-h-0 flex-1 flex-col rounded-xl bg-purple-500/20">
        <SessionDetailsChat messages={details.messages} />
      </GlassLayout>
    </Layout>
  )
}
