import { DeviceSelect } from './DeviceSelect'
import { MIC_NAMES } from './useMicCommands'

const TEXTS = {
  loading: 'Loading Mic Devices...',
  failed: 'Failed to fetch mic devices',
  title: 'Mic Device',
  line: 'Captures and transcribes your microphone',
}

export function MicDeviceSelect() {
  return (
    <DeviceSelect
      names={MIC_NAMES}
      texts={TEXTS}
    />
  )
}
