import type { ReactNode } from 'react'
import { ArrowRight } from 'lucide-react'
import { GlassLayout } from '../../shell/GlassLayout'
import { ProductName, SupportLine } from './SupportLine'

// The welcome text and card shared by the two welcome pages.
export function Welcome({
  label, onPress, busy = false, notice,
}: { label: string; onPress: () => void; busy?: boolean; notice?: string }) {
  return (
    <div className="mx-auto w-full max-w-md">
      <h1 className="mb-3 text-3xl font-bold text-white">
        Welcome to <ProductName />
      </h1>
      <p className="mb-6 text-white/80">
        Your intelligent voice-powered assistant for contextual help and interview management. Experience seamless
        interaction with your AI-driven insights.
      </p>
      <GlassLayout className="rounded-xl p-6">
        <GradientButton onClick={onPress} disabled={busy}>
          {label} <ArrowRight className="size-4" />
        </GradientButton>
        {notice && (
          <p role="status" className="mt-3 text-sm text-red-300">
            {notice}
          </p>
        )}
      </GlassLayout>
      <SupportLine />
    </div>
  )
}

export function GradientButton({
  children, onClick, disabled, type = 'button', className,
}: { children: ReactNode; onClick?: () => void; disabled?: boolean; type?: 'button' | 'submit'; className?: string }) {
  return (
    <button
      type={type}
      onClick={onClick}
      disabled={disabled}
      className={
        'flex w-full items-center justify-center gap-2 rounded-md px-4 py-2 font-semibold text-white transition-transform ' +
        'hover:scale-105 disabled:opacity-50 disabled:hover:scale-100 ' +
        (className ?? 'bg-gradient-to-r from-purple-600 to-blue-600')
      }
    >
      {children}
    </button>
  )
}
