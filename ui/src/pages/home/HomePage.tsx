import type { ReactNode } from 'react'
import { Link } from '@tanstack/react-router'
import { useQuery } from '@tanstack/react-query'
import { CircleQuestionMark, Coins, Users } from 'lucide-react'
import { userTokensQueryOptions } from '../../api/useAccountApi'
import { useChatApi } from '../../api/useAppClient'
import { BarsLoader } from '../../assistant/live/BarsLoader'
import { useContextualHelpHistory } from '../../assistant/useContextualHelp'
import { useIntervieweeHistory } from '../../assistant/useInterviewee'
import { formatCompact } from '../../lib/generate.utils'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import { BuyTokensCard, UpgradePlanCard } from '../account/WebAppCards'
import { tokenFigures } from '../account/tokenFigures'
import { AccountDisabledNotice } from './AccountDisabledNotice'
import { LatestSessions } from './LatestSessions'

function FigureTile({ title, value, icon, loading }: { title: string; value: string; icon: ReactNode; loading: boolean }) {
  return (
    <GlassLayout role="group" aria-label={title} className="relative flex min-w-0 flex-col justify-center overflow-hidden rounded-xl bg-purple-500/5 p-4">
      <div className="pointer-events-none absolute -right-2 -bottom-3 text-white/10">{icon}</div>
      <span className="text-xs text-slate-300">{title}</span>
      {loading ? <BarsLoader className="text-purple-300" /> : <span className="text-2xl font-bold text-slate-100">{value}</span>}
    </GlassLayout>
  )
}

interface StartCardProps {
  tile: string
  icon: ReactNode
  title: string
  text: string
  to: '/interviewee' | '/contextualHelp'
  clamp?: boolean
}

function StartCard({ tile, icon, title, text, to, clamp }: StartCardProps) {
  return (
    <GlassLayout className="flex min-h-0 items-start gap-4 overflow-hidden rounded-xl bg-purple-500/5 p-4">
      <div className={`flex size-16 shrink-0 items-center justify-center rounded-2xl text-white ${tile}`}>{icon}</div>
      <div className="flex min-h-0 min-w-0 flex-1 flex-col gap-2 self-stretch">
        <h2 className="text-lg font-semibold text-slate-100">{title}</h2>
        <p className={`text-xs text-slate-300 ${clamp ? 'line-clamp-2' : ''}`} title={clamp ? text : undefined}>
          {text}
        </p>
        <Link to={to} className="mt-auto w-fit rounded-lg bg-purple-500/40 px-4 py-1.5 text-sm font-medium text-white hover:bg-purple-500/60">
          Start
        </Link>
      </div>
    </GlassLayout>
  )
}

export function HomePage() {
  const { api } = useChatApi()
  const tokens = useQuery(userTokensQueryOptions(api))
  const interviews = useIntervieweeHistory().intervieweeSessionsQuery(0, 5)
  const helps = useContextualHelpHistory().helpSessionsQuery(0, 5)
  const record = tokens.data
  const figures = tokenFigures(record)
  const tilesLoading = tokens.isLoading || interviews.isLoading
  const coin = <Coins className="size-20" />
  const reason = record?.accountDisabled ? record.accountDisabledReason : undefined

  return (
    // Its own stacking context: the guard and the notice cover the page, never the title bar or the rail.
    <Layout className="relative isolate grid h-full grid-rows-[1fr_5fr] gap-3 p-6">
      <h1 className="sr-only">Home</h1>
      <div className="grid min-h-0 grid-cols-5 gap-3">
        <FigureTile title="Interviewee Sessions" value={formatCompact(interviews.data?.total_sessions ?? 0)} icon={<Users className="size-20" />} loading={tilesLoading} />
        <FigureTile title="Help Sessions" value={formatCompact(helps.data?.total_sessions ?? 0)} icon={<CircleQuestionMark className="size-20" />} loading={tilesLoading} />
        <FigureTile title="Total Tokens" value={formatCompact(figures.total)} icon={coin} loading={tilesLoading} />
        <FigureTile title="Remaining Tokens" value={formatCompact(figures.remaining)} icon={coin} loading={tilesLoading} />
        <FigureTile title="Consumed Tokens" value={formatCompact(figures.consumedShown)} icon={coin} loading={tilesLoading} />
      </div>
      <div className="grid min-h-0 grid-cols-[3fr_1fr] gap-3">
        <div className="grid min-h-0 grid-rows-[2fr_3fr] gap-3">
          <div className="grid min-h-0 grid-cols-2 gap-3">
            <StartCard
              tile="bg-purple-500"
              icon={<Users className="size-8" />}
              title="Interviewee"
              text="Manage interviews smarter: record conversations, track candidates, and leverage AI-powered insights for faster, fairer evaluations."
              to="/interviewee"
            />
            <StartCard
              tile="bg-blue-500"
              icon={<CircleQuestionMark className="size-8" />}
              title="Contextual Help"
              text="Upload documents and get AI-powered contextual assistance. Perfect for understanding complex information and getting intelligent insights."
              to="/contextualHelp"
              clamp
            />
          </div>
          <div className="grid min-h-0 grid-cols-2 gap-3">
            <LatestSessions type="Interviewee" list={interviews} />
            <LatestSessions type="Contextual Help" list={helps} />
          </div>
        </div>
        <div className="grid min-h-0 grid-rows-2 gap-3">
          <BuyTokensCard />
          <UpgradePlanCard />
        </div>
      </div>

      {!record && (
        // Nothing on the page takes clicks until the token record is there.
        <div data-testid="input-guard" className="absolute inset-0 z-40">
          {tokens.isError && (
            <div role="alert" className="absolute top-3 left-1/2 flex -translate-x-1/2 items-center gap-3 rounded-lg bg-slate-900/90 px-4 py-2 text-sm text-slate-200 shadow-lg">
              The token balance could not be loaded.
              <button type="button" onClick={() => void tokens.refetch()} className="rounded-md bg-purple-500/60 px-3 py-1 text-white hover:bg-purple-500/80">
                Retry
              </button>
            </div>
          )}
        </div>
      )}
      {reason ? <AccountDisabledNotice reason={reason} /> : null}
    </Layout>
  )
}
