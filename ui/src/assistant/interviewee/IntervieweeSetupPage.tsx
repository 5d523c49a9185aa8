import { BadgeCheck, Users } from 'lucide-react'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import { TokenGate } from '../setup/TokenGate'
import { IntervieweeForm } from './IntervieweeForm'

const BADGES = ['Interview Management', 'Voice Analysis']

export function IntervieweeSetupPage() {
  return (
    <Layout className="flex h-full items-center justify-center gap-10 overflow-y-auto p-8">
      <div className="flex w-2/5 flex-col gap-4">
        <div className="flex size-16 items-center justify-center rounded-2xl bg-gradient-to-br from-purple-500 to-fuchsia-700">
          <Users className="size-8 text-white" />
        </div>
        <h1 className="text-3xl font-bold text-white">Interviewee</h1>
        <p className="text-slate-400">
          Manage interviews smarter: record conversations, track candidates, and leverage AI-powered insights for faster,
          fairer evaluations.
        </p>
        <div className="flex flex-wrap gap-2">
          {BADGES.map((b) => (
            <span key={b} className="flex items-center gap-1 rounded-full bg-white/10 px-3 py-1 text-sm text-white/90">
              <BadgeCheck className="size-4 text-purple-300" />
              {b}
            </span>
          ))}
        </div>
      </div>
      <GlassLayout className="w-1/2 rounded-2xl border border-purple-500/40 bg-purple-500/10 p-6">
        <TokenGate>
          <IntervieweeForm />
        </TokenGate>
      </GlassLayout>
    </Layout>
  )
}
