import type { UserPoolSession } from '../../bridge/session'
import { sessionStore } from '../../bridge/session'
import { Windows } from '../../bridge/windows'
import { getUserId, getUserWorkspaces } from '../../api/useAccountApi'

// After the identity pool said yes: look up the account, persist the session, open the main
// window. Nothing is stored unless both look-ups give what the session needs.
export async function completeSignIn(session: UserPoolSession, email: string): Promise<void> {
  const idToken = session.getIdToken().getJwtToken()
  const userId = await getUserId(idToken)
  const workspaces = await getUserWorkspaces(idToken)
  const first = Array.isArray(workspaces) ? workspaces[0] : undefined
  if (!userId || typeof first?.id !== 'number') throw new Error('Failed to fetch user information')
  await sessionStore.setSession(session, email, userId, first.id)
  await Windows.goToMain()
}
