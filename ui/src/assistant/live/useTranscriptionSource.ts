import { asAudio, AUDIO_NAMES } from './useAudioCommands'
import { asMic, MIC_NAMES } from './useMicCommands'
import { useTranscriptionCommands, type TranscriptionOptions } from './useTranscriptionCommands'

// A live (video-call) interview is heard through the system output, any other through the
// microphone. One hook call either way, so the choice may change without breaking hook order.
export function useTranscriptionSource(interviewType: string | undefined, options?: TranscriptionOptions) {
  const live = interviewType === 'live'
  const commands = useTranscriptionCommands(live ? AUDIO_NAMES : MIC_NAMES, options)
  const named = live ? asAudio(commands) : asMic(commands)
  return { ...named, startTranscription: commands.start, stopTranscription: commands.stop, defaultDevice: commands.defaultDevice }
}
