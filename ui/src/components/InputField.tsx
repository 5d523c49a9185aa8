import type { ComponentProps } from 'react'
import { cn } from '../lib/cn'

export function InputField({ className, ...props }: ComponentProps<'input'>) {
  return (
    <input
      className={cn(
        'w-full rounded-md bg-white/20 px-3 py-2 text-white backdrop-blur-[16px] transition-all duration-200',
        'placeholder:text-white/50 hover:bg-white/30 focus:bg-white/30 focus:ring-2 focus:ring-purple-500 focus:outline-none',
        className,
      )}
      {...props}
    />
  )
}
