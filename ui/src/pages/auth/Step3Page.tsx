import { PagePlaceholder } from '../placeholder/PagePlaceholder'

export function Step3Page() {
  return <PagePlaceholder title="Verification code" />
}
