import { useQuery } from '@tanstack/react-query'
import { DeviceSelect } from './DeviceSelect'
import { MIC_NAMES } from './useMicCommands'
import { defaultDeviceQuery, deviceListQuery } from './useTranscriptionCommands'

const TEXTS = {
  loading: 'Loading Mic Devices...',
  failed: 'Failed to fetch mic devices',
  title: 'Mic Device',
  line: 'Speaker mic captures and transcripts',
}

export function MicDeviceSelect() {
  const devices = useQuery(deviceListQuery(MIC_NAMES))
  const defaultDevice = useQuery(defaultDeviceQuery(MIC_NAMES))
  return (
    <DeviceSelect
      texts={TEXTS}
      devices={devices.data}
      devicesFailed={devices.isError}
      devicesErr={devices.error}
      devicesLoading={devices.isLoading}
      defaultDevice={defaultDevice.data}
      defaultDeviceLoading={defaultDevice.isLoading}
    />
  )
}
