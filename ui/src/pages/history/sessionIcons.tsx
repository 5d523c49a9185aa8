import { CircleQuestionMark, Users } from 'lucide-react'
import type { SessionType } from '../../assistant/history/history.types'

export const isInterview = (module: string) => module === 'interviewee'

export function SessionKindIcon({ interview, className }: { interview: boolean; className?: string }) {
  return interview ? <Users className={className} /> : <CircleQuestionMark className={className} />
}

export const typeOfModule = (module: string): SessionType => (isInterview(module) ? 'Interviewee' : 'Contextual Help')
