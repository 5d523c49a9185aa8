import type { ComponentPropsWithoutRef } from 'react'
import { cn } from '../lib/cn'

type Props = ComponentPropsWithoutRef<'div'>

// Transparent wrapper of a page's content; extra classes win over the defaults.
export function Layout({ className, children, ...rest }: Props) {
  return (
    <div className={cn('bg-transparent', className)} {...rest}>
      {children}
    </div>
  )
}
