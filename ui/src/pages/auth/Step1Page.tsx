import { PagePlaceholder } from '../placeholder/PagePlaceholder'

export function Step1Page() {
  return <PagePlaceholder title="Welcome" />
}
