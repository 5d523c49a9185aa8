import { PagePlaceholder } from '../placeholder/PagePlaceholder'

export function MacPage() {
  return <PagePlaceholder title="Welcome" />
}
