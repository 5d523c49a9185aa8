import { useEffect, useState, type ReactNode } from 'react'
import { CircleCheck } from 'lucide-react'
import { macos } from '../../bridge/macos'
import { useSettingsStore } from '../../bridge/settings.store'
import { currentPlatform } from '../../bridge/platform'
import { useTitleBarStore } from '../../shell/titleBar.store'

export const SKIP_KEY = 'skipBlackholeSteps'

function readSkipped(): boolean {
  try {
    return sessionStorage.getItem(SKIP_KEY) === 'true'
  } catch {
    return false
  }
}

const Key = ({ children }: { children: ReactNode }) => (
  <kbd className="rounded border border-white/30 bg-white/10 px-1.5 py-0.5 font-mono text-xs">{children}</kbd>
)

// Explains the loopback audio driver; only on macOS, where system audio needs it.
export function BlackholeSteps() {
  const [skipped, setSkipped] = useState(readSkipped)
  const [installed, setInstalled] = useState(false)
  const bhStepsIsShow = useTitleBarStore((s) => s.bhStepsIsShow)
  const hideBHSteps = useTitleBarStore((s) => s.hideBHSteps)
  const blackholeStepsShows = useSettingsStore((s) => s.settings.blackholeStepsShows)
  const isMac = currentPlatform() === 'macos'

  useEffect(() => {
    if (!isMac) return
    let live = true
    void macos.isBlackholeInstalled().then((answer) => {
      console.log('blackhole installed', answer)
      if (live) setInstalled(answer === true)
    })
    return () => {
      live = false
    }
  }, [isMac])

  if (!isMac) return null
  if (!bhStepsIsShow && skipped) return null
  if (!bhStepsIsShow && !blackholeStepsShows) return null

  const install = async () => {
    await macos.installBlackhole()
    setInstalled((await macos.isBlackholeInstalled()) === true)
  }

  const skip = () => {
    try {
      sessionStorage.setItem(SKIP_KEY, 'true')
    } catch {
      // Without session storage the skip lasts until the layout is shown again.
    }
    setSkipped(true)
    hideBHSteps()
  }

  const dontShowAgain = async () => {
    const settings = useSettingsStore.getState()
    const stored = settings.setBlackholeStepsShow(false)
    hideBHSteps()
    await stored
    await useSettingsStore.getState().init()
  }

  return (
    <div
      data-testid="blackhole-steps"
      className="fixed inset-0 z-50 flex items-center justify-center rounded-frame bg-black/50 backdrop-blur-sm"
    >
      <div className="flex h-2/3 w-2/3 overflow-hidden rounded-2xl bg-purple-950/80 text-slate-100 backdrop-blur-3xl">
        <div className="flex w-2/5 flex-col gap-3 overflow-y-auto p-6">
          <figure className="flex flex-col items-center">
            <img src="/blackhole.png" alt="Blackhole" width={300} className="w-[300px]" />
            <figcaption className="mt-1 text-sm text-slate-300">Blackhole</figcaption>
          </figure>
          <p className="text-sm">
            To help you during interviews or provide real-time assistance, this app needs access to your system
            audio. On macOS, that requires installing BlackHole, a free virtual audio driver.
          </p>
          <p className="text-sm">Please click “Install BlackHole” below to install it before continuing.</p>
          {installed ? (
            <p className="flex items-center gap-2 text-green-400">
              <CircleCheck className="size-5" /> Blackhole Installed
            </p>
          ) : (
            <button
              type="button"
              onClick={() => void install()}
              className="w-full rounded-lg bg-purple-600 py-2 font-medium hover:bg-purple-500"
            >
              Install Blackhole
            </button>
          )}
        </div>
        <div className="flex w-3/5 flex-col p-6">
          <h2 className="mb-4 text-lg font-semibold">Blackhole configuration</h2>
          <ol className="flex flex-col gap-3 text-sm">
            <li>
              1. Open <b>Audio MIDI Setup</b>→ Press <Key>⌘</Key>+<Key>Space</Key> → type <i>“Audio MIDI Setup”</i>
            </li>
            <li>
              2. Click the <Key>+</Key> button in the bottom-left corner and choose
              <Key>Create Multi-Output Device</Key>.
            </li>
            <li>
              3. In the right panel, check:
              <br />- Your actual output device (e.g. <i>MacBook Pro Speakers</i> or <i>AirPods</i>)
              <br />- <b>BlackHole 2ch</b>
            </li>
            <li>
              4. Right-click the new device and choose<Key>Use This Device For Sound Output</Key>.
            </li>
            <li>
              5. Done! 🎉 Now your Mac sends system sound to both your speakers and BlackHole (which your app can
              record).
            </li>
          </ol>
          <div className="mt-auto flex justify-end gap-3 pt-4">
            <button type="button" onClick={skip} className="px-3 py-1 text-purple-300 hover:text-purple-200">
              Skip this time
            </button>
            <button
              type="button"
              onClick={() => void dontShowAgain()}
              className="rounded-lg bg-purple-600 px-3 py-1 hover:bg-purple-500"
            >
              Don't show again
            </button>
          </div>
        </div>
      </div>
    </div>
  )
}
