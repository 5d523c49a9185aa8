import type { ReactNode } from 'react'
import { Crown, ExternalLink, Wallet } from 'lucide-react'
import { openUrl } from '../../bridge/opener'
import { config } from '../../lib/config'
import { GlassLayout } from '../../shell/GlassLayout'
import { cn } from '../../lib/cn'

interface CardProps {
  icon: ReactNode
  tile: string
  title: string
  text: string
  action: string
  className?: string
}

// Tokens and plans are bought in the maker's web application, in the default browser.
function WebAppCard({ icon, tile, title, text, action, className }: CardProps) {
  return (
    <GlassLayout className={cn('flex min-h-0 items-center gap-4 rounded-xl bg-purple-500/5 p-4', className)}>
      <div className={cn('flex size-20 shrink-0 items-center justify-center rounded-2xl text-white', tile)}>{icon}</div>
      <div className="flex min-w-0 flex-col gap-2">
        <h3 className="text-base font-semibold text-slate-100">{title}</h3>
        <p className="text-xs text-slate-300">{text}</p>
        <button
          type="button"
          onClick={() => void openUrl(config.services.webSignInUrl)}
          className="flex w-fit items-center gap-1.5 rounded-lg bg-purple-500/30 px-3 py-1.5 text-xs font-medium text-white hover:bg-purple-500/50"
        >
          {action}
          <ExternalLink className="size-3.5" />
        </button>
      </div>
    </GlassLayout>
  )
}

export function BuyTokensCard({ className }: { className?: string }) {
  return (
    <WebAppCard
      className={className}
      icon={<Wallet className="size-9" />}
      tile="bg-linear-to-br from-blue-500 via-purple-500 to-blue-600"
      title="Buy More Tokens"
      text="Purchase additional tokens to continue using our AI-powered services without interruption."
      action="Purchase Now"
    />
  )
}

export function UpgradePlanCard({ className }: { className?: string }) {
  return (
    <WebAppCard
      className={className}
      icon={<Crown className="size-9" />}
      tile="bg-linear-to-br from-purple-500 to-red-500"
      title="Upgrade Plan"
      text="Unlock premium features and get more tokens with our Pro or Enterprise plans."
      action="Upgrade Now"
    />
  )
}
