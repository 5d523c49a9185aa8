import { MessagesSquare } from 'lucide-react'

export function EmptyMessages() {
  return (
    <div className="flex flex-col items-center justify-center gap-3 py-16 text-white/40">
      <MessagesSquare className="size-16" />
      <p>You don't have any messages yet</p>
    </div>
  )
}
