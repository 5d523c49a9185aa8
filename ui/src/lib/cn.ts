import { clsx, type ClassValue } from 'clsx'
import { twMerge } from 'tailwind-merge'

// Joins classes; where two set the same property the later one wins.
export function cn(...classes: ClassValue[]): string {
  return twMerge(clsx(classes))
}
