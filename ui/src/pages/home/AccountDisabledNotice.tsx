import { RotateCw, TriangleAlert } from 'lucide-react'
import { useCognitoAuth } from '../../api/useCognitoAuth'
import { confirmLogout } from '../../bridge/dialog'
import { openUrl } from '../../bridge/opener'
import { sessionStore } from '../../bridge/session'
import { Windows } from '../../bridge/windows'
import { config } from '../../lib/config'

// Covers the page of a disabled account; it can only be reloaded, left or sent to the web app.
export function AccountDisabledNotice({ reason }: { reason: string }) {
  const { logout } = useCognitoAuth()

  const logOut = async () => {
    if (!(await confirmLogout())) return
    await logout()
    await sessionStore.clearSession()
    await Windows.goToAuth()
  }

  return (
    <div data-testid="account-disabled" className="absolute inset-0 z-50 flex items-center justify-center rounded-b-frame bg-black/40 backdrop-blur-sm">
      <div role="alertdialog" aria-label="Account disabled" className="flex max-w-md flex-col items-center gap-4 rounded-2xl bg-slate-900/90 p-6 text-center shadow-xl">
        <TriangleAlert className="size-10 text-amber-400" />
        <p className="text-slate-100">{reason}</p>
        <div className="flex items-center gap-3">
          <button type="button" aria-label="Reload" onClick={() => window.location.reload()} className="rounded-lg p-2 text-slate-200 hover:bg-white/10">
            <RotateCw className="size-5" />
          </button>
          <button type="button" onClick={() => void logOut()} className="rounded-lg bg-white/10 px-4 py-2 text-sm text-slate-100 hover:bg-white/20">
            Log out
          </button>
          <button
            type="button"
            onClick={() => void openUrl(config.services.webSignInUrl)}
            className="rounded-lg bg-purple-500/60 px-4 py-2 text-sm text-white hover:bg-purple-500/80"
          >
            Proceed
          </button>
        </div>
      </div>
    </div>
  )
}
