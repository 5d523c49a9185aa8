import { useEffect } from 'react'
import { useQuery } from '@tanstack/react-query'
import { TriangleAlert } from 'lucide-react'
import { BarsLoader } from './BarsLoader'
import { useDeviceChoiceStore } from './deviceChoice.store'
import { defaultDeviceQuery, deviceListQuery, type SourceNames } from './useTranscriptionCommands'

export interface DeviceSelectTexts {
  loading: string
  failed: string
  title: string
  line: string
}

interface Props {
  names: SourceNames
  texts: DeviceSelectTexts
  // Shown at the right of the title.
  aside?: React.ReactNode
}

function messageOf(err: unknown): string | undefined {
  if (typeof err === 'string') return err || undefined
  if (err instanceof Error) return err.message || undefined
  return undefined
}

// The device panel of both capture sources. The pick goes to the page's device choice; the
// default (or no pick) leaves the choice empty so the shell keeps its own default.
export function DeviceSelect({ names, texts, aside }: Props) {
  const list = useQuery(deviceListQuery(names))
  const defaultQuery = useQuery(defaultDeviceQuery(names))
  const devices = list.data
  const defaultDevice = defaultQuery.data
  const deviceName = useDeviceChoiceStore((s) => s.deviceName)
  const chooseDevice = useDeviceChoiceStore((s) => s.chooseDevice)

  // The choice belongs to the page showing this panel.
  useEffect(() => () => chooseDevice(undefined), [chooseDevice])

  if (list.isLoading || defaultQuery.isLoading) {
    return (
      <div className="flex items-center gap-3 p-4 text-white/80">
        <BarsLoader label={texts.loading} />
        <span>{texts.loading}</span>
      </div>
    )
  }

  // A rejection's value may be an empty message, so the query's state decides.
  if (list.isError) {
    const message = messageOf(list.error)
    return (
      <div role="alert" className="flex items-center gap-3 rounded-lg border border-red-500/50 bg-red-500/20 p-4 text-red-100">
        <TriangleAlert className="size-10 shrink-0 text-red-400" />
        <div>
          <p className="font-semibold">{texts.failed}</p>
          {message && <p className="text-sm text-red-200">{message}</p>}
        </div>
      </div>
    )
  }

  const shown = devices ?? []
  const isDefault = (name: string) => defaultDevice != null && name === defaultDevice
  const value = deviceName ?? (defaultDevice != null && shown.includes(defaultDevice) ? defaultDevice : undefined)

  return (
    <div className="flex flex-col gap-2 p-4">
      <div className="flex items-center justify-between gap-2">
        <h3 className="font-semibold text-white">{texts.title}</h3>
        {aside}
      </div>
      <p className="text-sm text-white/60">{texts.line}</p>
      {/* WebKitGTK draws the closed select with the desktop theme; a dark scheme keeps white text readable. */}
      <select
        aria-label={texts.title}
        className="w-full scheme-dark rounded-md bg-white/20 px-3 py-2 text-white focus:ring-2 focus:ring-purple-500 focus:outline-none"
        value={value ?? ''}
        onChange={(e) => chooseDevice(e.target.value === '' || isDefault(e.target.value) ? undefined : e.target.value)}
      >
        {/* The shell's own default is in use when no listed device is: say so rather than show nothing. */}
        {value === undefined && (
          <option value="" className="text-black">
            Default
          </option>
        )}
        {shown.map((name, i) => (
          <option key={`${i}:${name}`} value={name} className="text-black">
            {isDefault(name) ? `${name} (Default)` : name}
          </option>
        ))}
      </select>
    </div>
  )
}
