import { invoke } from './invoke'
import { PLUGIN } from './plugins'

export const SESSION_STORE = '.session'
export const SESSION_KEY = 'userSession'

// The persisted signed-in user. Tokens live only in the host's credential store and in
// memory; never log this record.
export interface Session {
  accessToken?: string
  expireAt?: number
  idToken?: string
  refreshToken?: string
  userId?: string
  username?: string
  workspaceId?: number
}

// The parts of an identity-pool session the record is built from (the identity client's
// session object satisfies this).
export interface UserPoolSession {
  getAccessToken(): { getJwtToken(): string }
  getIdToken(): { getJwtToken(): string; getExpiration(): number }
  getRefreshToken(): { getToken(): string }
}

export function buildSession(
  pool: UserPoolSession,
  username: string,
  userId: string,
  workspaceId: number,
): Session {
  return {
    accessToken: pool.getAccessToken().getJwtToken(),
    expireAt: pool.getIdToken().getExpiration(),
    idToken: pool.getIdToken().getJwtToken(),
    refreshToken: pool.getRefreshToken().getToken(),
    userId,
    username,
    workspaceId,
  }
}

// The store's resource id, known once start-up has opened it.
let rid: number | undefined

async function storeRid(): Promise<number> {
  if (rid === undefined) rid = await invoke<number>(PLUGIN.storeLoad, { path: SESSION_STORE })
  return rid
}

// Persistence over the ".session" store, which start-up opens before anything renders.
export const sessionStore = {
  // Rejects when the store cannot be opened; start-up shows that instead of the UI.
  async open(): Promise<void> {
    rid = await invoke<number>(PLUGIN.storeLoad, { path: SESSION_STORE })
  },

  async setSession(pool: UserPoolSession, username: string, userId: string, workspaceId: number): Promise<void> {
    const value = buildSession(pool, username, userId, workspaceId)
    const id = await storeRid()
    await invoke(PLUGIN.storeSet, { rid: id, key: SESSION_KEY, value })
    await invoke(PLUGIN.storeSave, { rid: id })
  },

  async getSession(): Promise<Session | undefined> {
    // The store answers [value, exists].
    const answer = await invoke<unknown>(PLUGIN.storeGet, { rid: await storeRid(), key: SESSION_KEY })
    const value: unknown = Array.isArray(answer) ? answer[0] : answer
    if (value === null || value === undefined || typeof value !== 'object' || Array.isArray(value)) {
      return undefined
    }
    return value as Session
  },

  async clearSession(): Promise<void> {
    const id = await storeRid()
    await invoke(PLUGIN.storeDelete, { rid: id, key: SESSION_KEY })
    await invoke(PLUGIN.storeSave, { rid: id })
  },
}

// For tests that start a fresh window.
export function forgetSessionStore(): void {
  rid = undefined
}
