import {
  useTranscriptionCommands, type SourceNames, type TranscriptionCommands, type TranscriptionOptions,
} from './useTranscriptionCommands'

export const AUDIO_NAMES: SourceNames = {
  listCommand: 'list_audios',
  listKey: 'audio-devices',
  defaultCommand: 'default_audio',
  defaultKey: 'default-audio-device',
  startCommand: 'start_audio_transcription',
}

// The shared result under this source's names.
export function asAudio(commands: TranscriptionCommands) {
  const { devices, devicesErr, devicesLoading, defaultDevice, defaultDeviceErr, defaultDeviceLoading, start, stop, ...rest } =
    commands
  return {
    audioDevices: devices,
    audioDevicesErr: devicesErr,
    audioDevicesLoading: devicesLoading,
    defaultAudioDevice: defaultDevice,
    defaultAudioDeviceErr: defaultDeviceErr,
    defaultAudioDeviceLoading: defaultDeviceLoading,
    startAudioTranscription: start,
    stopAudioTranscription: stop,
    ...rest,
  }
}

// Transcription of the computer's own sound output.
export function useAudioCommands(options?: TranscriptionOptions) {
  return asAudio(useTranscriptionCommands(AUDIO_NAMES, options))
}
