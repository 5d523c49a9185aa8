import type { ReactNode } from 'react'
import { BadgeCheck } from 'lucide-react'
import { cn } from '../../lib/cn'
import { GlassLayout } from '../../shell/GlassLayout'
import { Layout } from '../../shell/Layout'
import { TokenGate } from './TokenGate'

interface Props {
  icon: ReactNode
  // The tile's gradient, the badges' icon colour and the panel's tint: each assistant has its own.
  tileClassName: string
  badgeIconClassName: string
  panelClassName: string
  title: string
  description: string
  badges: string[]
  // The form, shown only while the user has tokens left.
  children: ReactNode
}

// An assistant's setup page: its introduction on the left, its form behind the token gate on the right.
export function SetupPageLayout({ icon, tileClassName, badgeIconClassName, panelClassName, title, description, badges, children }: Props) {
  return (
    <Layout className="flex h-full items-center justify-center gap-10 overflow-y-auto p-8">
      <div className="flex w-2/5 flex-col gap-4">
        <div className={cn('flex size-16 items-center justify-center rounded-2xl bg-gradient-to-br', tileClassName)}>{icon}</div>
        <h1 className="text-3xl font-bold text-white">{title}</h1>
        <p className="text-slate-400">{description}</p>
        <div className="flex flex-wrap gap-2">
          {badges.map((b) => (
            <span key={b} className="flex items-center gap-1 rounded-full bg-white/10 px-3 py-1 text-sm text-white/90">
              <BadgeCheck className={cn('size-4', badgeIconClassName)} />
              {b}
            </span>
          ))}
        </div>
      </div>
      <GlassLayout className={cn('w-1/2 rounded-2xl border p-6', panelClassName)}>
        <TokenGate>{children}</TokenGate>
      </GlassLayout>
    </Layout>
  )
}
