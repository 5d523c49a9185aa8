import { DeviceSelect } from './DeviceSelect'
import { MIC_NAMES } from './useMicCommands'

const TEXTS = {
  loading: 'Loading Mic Devices...',
  failed: 'Failed to fetch mic devices',
  title: 'Mic Device',
  line: 'Speaker mic captures and transcripts',
}

export function MicDeviceSelect() {
  return (
    <DeviceSelect
      names={MIC_NAMES}
      texts={TEXTS}
    />
  )
}
