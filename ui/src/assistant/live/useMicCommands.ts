import {
  useTranscriptionCommands, type SourceNames, type TranscriptionCommands, type TranscriptionOptions,
} from './useTranscriptionCommands'

export const MIC_NAMES: SourceNames = {
  listCommand: 'list_mics',
  listKey: 'mic-devices',
  defaultCommand: 'default_mic',
  defaultKey: 'default-mic-device',
  startCommand: 'start_mic_transcription',
}

// The shared result under this source's names.
export function asMic(commands: TranscriptionCommands) {
  const { devices, devicesErr, devicesLoading, defaultDevice, defaultDeviceErr, defaultDeviceLoading, start, stop, ...rest } =
    commands
  return {
    micDevices: devices,
    micDevicesErr: devicesErr,
    micDevicesLoading: devicesLoading,
    defaultMicDevice: defaultDevice,
    defaultMicDeviceErr: defaultDeviceErr,
    defaultMicDeviceLoading: defaultDeviceLoading,
    startMicTranscription: start,
    stopMicTranscription: stop,
    ...rest,
  }
}

// Transcription of the microphone.
export function useMicCommands(options?: TranscriptionOptions) {
  return asMic(useTranscriptionCommands(MIC_NAMES, options))
}
