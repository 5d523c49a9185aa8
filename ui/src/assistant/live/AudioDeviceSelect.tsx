import { TriangleAlert } from 'lucide-react'
import { currentPlatform } from '../../bridge/platform'
import { useTitleBarStore } from '../../shell/titleBar.store'
import { DeviceSelect } from './DeviceSelect'
import { AUDIO_NAMES } from './useAudioCommands'

const TEXTS = {
  loading: 'Loading Audio Devices...',
  failed: 'Failed to fetch audio devices',
  title: 'Audio Device',
  line: 'Speaker audio captures and transcripts',
}

// Only macOS needs the loopback driver, so only there can its steps help.
function DriverHelpLink() {
  const showBHSteps = useTitleBarStore((s) => s.showBHSteps)
  return (
    <button type="button" onClick={showBHSteps} className="flex items-center gap-1 text-xs text-amber-300 hover:underline">
      <TriangleAlert className="size-3.5" />
      Not working !!
    </button>
  )
}

export function AudioDeviceSelect() {
  return (
    <DeviceSelect
      names={AUDIO_NAMES}
      texts={TEXTS}
      aside={currentPlatform() === 'macos' ? <DriverHelpLink /> : undefined}
    />
  )
}
