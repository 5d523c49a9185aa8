// Why the last Continue did not start a session; the form above keeps what was entered.
export function SetupFailure({ text }: { text: string | null }) {
  if (!text) return null
  return (
    <p role="alert" className="rounded-md bg-red-500/15 px-3 py-2 text-sm text-red-300">
      {text}
    </p>
  )
}
