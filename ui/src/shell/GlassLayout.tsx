import type { ComponentPropsWithoutRef } from 'react'
import { cn } from '../lib/cn'

type Props = ComponentPropsWithoutRef<'div'>

// Frosted-glass panel; extra classes win over the defaults.
export function GlassLayout({ className, children, ...rest }: Props) {
  return (
    <div
      className={cn('bg-white/10 shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)] backdrop-blur-[16px]', className)}
      {...rest}
    >
      {children}
    </div>
  )
}
