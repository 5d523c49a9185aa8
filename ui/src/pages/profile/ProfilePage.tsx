import type { ReactNode } from 'react'
import { formatDate } from '../../lib/dates'
import { CalendarCheck, CalendarX, Check, Coins, LogOut, Tag, User } from 'lucide-react'
import { useAccountApi } from '../../api/useAccountApi'
import { useAuthApi } from '../../api/useAppClient'
import { BarsLoader } from '../../assistant/live/BarsLoader'
import { confirmLogout } from '../../bridge/dialog'
import { formatCompact } from '../../lib/generate.utils'
import { cn } from '../../lib/cn'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import { BuyTokensCard, UpgradePlanCard } from '../account/WebAppCards'
import { tokenFigures } from '../account/tokenFigures'

const panel = 'rounded-xl bg-purple-500/10'
const spinner = (
  <div className="flex flex-1 items-center justify-center text-purple-300">
    <BarsLoader />
  </div>
)

function Chip({ icon, label, value, tint }: { icon: ReactNode; label: string; value: string; tint?: string }) {
  return (
    <div role="group" aria-label={label} className={cn('flex min-w-0 flex-1 items-center gap-1.5 rounded-lg bg-white/5 px-2 py-2', tint)}>
      {icon}
      <div className="flex min-w-0 flex-col">
        <span className="text-[10px] leading-tight text-slate-400 uppercase">{label}</span>
        <span className="text-[13px] font-semibold whitespace-nowrap text-slate-100">{value}</span>
      </div>
    </div>
  )
}

function PlanRow({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={title} className="flex w-96 items-center justify-between border-b border-white/5 py-1.5 text-sm">
      <span className="text-slate-300">{title}</span>
      <span className="font-medium text-slate-100">{children}</span>
    </div>
  )
}

export function ProfilePage() {
  const { userTokens, userDetails } = useAccountApi()
  const { logout } = useAuthApi()
  const details = userDetails.data
  const record = userTokens.data
  const f = tokenFigures(record)
  const coin = (cls: string) => <Coins className={cn('size-4 shrink-0', cls)} />

  const signOut = async () => {
    if (await confirmLogout()) await logout()
  }

  return (
    <Layout className="flex h-full flex-col gap-6 overflow-y-auto p-6">
      <h1 className="sr-only">Profile</h1>
      <div className="flex h-60 shrink-0 gap-6">
        <GlassLayout data-testid="user-card" className={cn(panel, 'flex size-60 shrink-0 flex-col items-center justify-center gap-2 p-4 text-center')}>
          {userDetails.isLoading
            ? spinner
            : details && (
                <>
                  <div className="flex size-20 items-center justify-center rounded-full bg-linear-to-br from-purple-500 to-blue-500 text-white">
                    <User className="size-10" />
                  </div>
                  <span className="font-semibold text-slate-100">{`${details.first_name ?? ''} ${details.last_name ?? ''}`}</span>
                  <span className="text-sm break-all text-slate-300">{details.email}</span>
                  <span className="text-xs text-slate-400">{'Joined ' + formatDate(details.createdAt)}</span>
                </>
              )}
        </GlassLayout>
        <GlassLayout data-testid="tokens-card" className={cn(panel, 'flex min-w-0 flex-1 flex-col gap-4 p-5')}>
          {userTokens.isLoading ? (
            spinner
          ) : (
            <>
              <h2 className="flex items-center gap-2 text-lg font-semibold">
                <Coins className="size-5 text-pink-400" />
                <span className="bg-linear-to-r from-purple-400 to-pink-400 bg-clip-text text-transparent">Your Tokens</span>
              </h2>
              <div className="flex gap-2">
                <Chip icon={<CalendarCheck className="size-4 shrink-0 text-purple-300" />} label="Subscription From" value={f.subscriptionFrom} />
                <Chip icon={<CalendarX className="size-4 shrink-0 text-purple-300" />} label="Subscription End" value={f.subscriptionEnd} />
                <Chip icon={coin('text-blue-400')} label="Total Tokens" value={formatCompact(f.total)} tint="bg-blue-500/10" />
                <Chip icon={coin('text-green-400')} label="Remaining Tokens" value={formatCompact(f.remaining)} tint="bg-green-500/10" />
                <Chip icon={coin('text-red-400')} label="Consumed Tokens" value={formatCompact(f.consumedShown)} tint="bg-red-500/10" />
              </div>
              <div className="mt-auto flex flex-col gap-1">
                <div className="flex justify-between text-xs text-slate-300">
                  <span data-testid="consumed-raw">{record?.consumedTokens ?? 0}</span>
                  <span data-testid="total-raw">{record?.totalTokens ?? 0}</span>
                </div>
                <div role="progressbar" aria-valuenow={Number(f.usedPercent)} aria-valuemin={0} aria-valuemax={100} className="relative h-8 overflow-hidden rounded-lg bg-white/10">
                  <div className="h-full bg-linear-to-r from-purple-500 to-pink-500" style={{ width: `${Math.min(Math.max(Number(f.usedPercent), 0), 100)}%` }} />
                  <span className="absolute inset-0 flex items-center justify-center text-sm font-semibold text-white">{f.usedPercent}%</span>
                </div>
              </div>
            </>
          )}
        </GlassLayout>
      </div>
      <div className="flex min-h-0 flex-1 gap-6">
        <GlassLayout data-testid="plan-card" className={cn(panel, 'flex shrink-0 flex-col gap-3 p-5')}>
          {userTokens.isLoading ? (
            spinner
          ) : (
            <>
              <h2 className="flex items-center gap-2 text-lg font-semibold text-slate-100">
                <Tag className="size-5 text-purple-300" /> Your Plan
              </h2>
              {record && (
                <div className="flex flex-col">
                  <PlanRow title="Type">{record.paid_subscription === true ? 'Pro' : 'Free'}</PlanRow>
                  <PlanRow title="Monthly Token Limit">{record.totalTokens}</PlanRow>
                  <PlanRow title="Voice Processing"><Check aria-label="Included" className="size-4 text-green-400" /></PlanRow>
                  <PlanRow title="AI Analysis"><Check aria-label="Included" className="size-4 text-green-400" /></PlanRow>
                  <PlanRow title="Priority Support"><span aria-label="Not included" className="inline-block size-2 rounded-full bg-red-500" /></PlanRow>
                </div>
              )}
            </>
          )}
        </GlassLayout>
        <div className="flex min-w-0 flex-1 flex-col gap-6">
          <div className="grid min-h-0 flex-1 grid-cols-2 gap-6">
            <BuyTokensCard />
            <UpgradePlanCard />
          </div>
          <GlassLayout className={cn(panel, 'flex h-14 shrink-0 items-center justify-end px-4')}>
            <button type="button" onClick={() => void signOut()} className="flex items-center gap-2 rounded-lg px-3 py-1.5 font-semibold hover:bg-white/10">
              <LogOut className="size-5 text-pink-400" />
              <span className="bg-linear-to-r from-purple-400 to-pink-400 bg-clip-text text-transparent">Sign out</span>
            </button>
          </GlassLayout>
        </div>
      </div>
    </Layout>
  )
}
