import type { AnyFieldApi } from '@tanstack/react-form'
import { CircleAlert } from 'lucide-react'
import { Dots } from './Dots'

function messageOf(error: unknown): string | undefined {
  if (typeof error === 'string') return error
  if (typeof error === 'object' && error !== null) {
    const m = (error as { message?: unknown }).message
    if (typeof m === 'string') return m
  }
  return undefined
}

// A field's current errors once the user has changed or left it; dots while a check runs.
export function FieldInfo({ field }: { field: AnyFieldApi }) {
  const meta = field.state.meta
  const messages = [...new Set(meta.errors.map(messageOf).filter((m): m is string => !!m))]
  const shown = (meta.isTouched || meta.isBlurred) && !meta.isValid && messages.length > 0
  return (
    <>
      {shown && (
        <p role="alert" className="mt-1 flex items-center gap-1 text-xs text-red-400">
          <CircleAlert className="size-3.5 shrink-0" />
          <span>{messages.join(', ')}</span>
        </p>
      )}
      {meta.isValidating && <Dots className="mt-1 text-white/70" label="Checking" />}
    </>
  )
}
