import { invoke } from './invoke'
import { PLUGIN } from './plugins'

export type DialogKind = 'info' | 'warning' | 'error'

export interface ConfirmOptions {
  title: string
  kind: DialogKind
  okLabel: string
}

// A native yes/no dialog; true when the user confirms. A failing dialog counts as "no".
export async function confirm(message: string, options: ConfirmOptions): Promise<boolean> {
  try {
    const { title, kind, okLabel } = options
    return (await invoke<boolean>(PLUGIN.dialogConfirm, { message, title, kind, okButtonLabel: okLabel })) === true
  } catch (err) {
    console.error('Failed to show confirmation:', err)
    return false
  }
}

export function confirmLogout(): Promise<boolean> {
  return confirm('Are you sure you want to log out?', { title: 'Logout', kind: 'warning', okLabel: 'Logout' })
}
