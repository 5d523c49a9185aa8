import { PagePlaceholder } from '../placeholder/PagePlaceholder'

export function Step2Page() {
  return <PagePlaceholder title="Sign in" />
}
