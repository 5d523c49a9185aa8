import { config } from '../lib/config'

// Shown instead of the app when the session store cannot be opened: without it neither
// sign-in nor the main window can work, and waiting would leave an empty window.
export function StartupFailure({ reason }: { reason: string }) {
  return (
    <div
      role="alert"
      className="flex h-screen w-screen flex-col items-center justify-center gap-3 rounded-frame bg-slate-950 p-8 text-center text-slate-200"
    >
      <h1 className="text-lg font-semibold">Kelvane cannot start</h1>
      <p className="max-w-md text-sm">
        The secure session store could not be opened ({reason}). Make sure the system keyring is running and
        unlocked, then restart Kelvane.
      </p>
      <p className="text-xs text-slate-400">Need help? {config.services.supportEmail}</p>
    </div>
  )
}
