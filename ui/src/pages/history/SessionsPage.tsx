import { CircleQuestionMark, History, Users } from 'lucide-react'
import { AnimatedToggle } from '../../components/AnimatedToggle'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import { HelpSessions, IntervieweeSessions } from './SessionLists'
import { useSessionsTabStore, type SessionsTab } from './sessionsTab.store'

const TABS = ['interviewee', 'help'] as const satisfies readonly [SessionsTab, SessionsTab]

export function SessionsPage() {
  const { tab, setTab } = useSessionsTabStore()
  return (
    <Layout className="flex h-full flex-col gap-4 p-4">
      <GlassLayout className="grid h-14 shrink-0 grid-cols-[1fr_20rem_1fr] items-center rounded-xl bg-purple-500/5 px-4">
        <div className="flex items-center gap-2">
          <History className="size-6 text-purple-300" />
          <h1 className="bg-linear-to-r from-purple-400 to-pink-400 bg-clip-text text-2xl font-bold text-transparent">Sessions</h1>
        </div>
        <AnimatedToggle
          values={TABS}
          value={tab}
          onChange={setTab}
          renderLeft={<span className="flex items-center gap-2 text-sm"><Users className="size-4" /> Interviewee</span>}
          renderRight={<span className="flex items-center gap-2 text-sm"><CircleQuestionMark className="size-4" /> Contextual Help</span>}
        />
      </GlassLayout>
      {/* A new list element on each switch, so the other list starts again at page 1. */}
      {tab === 'interviewee' ? <IntervieweeSessions key="interviewee" /> : <HelpSessions key="help" />}
    </Layout>
  )
}
