import { invoke } from './invoke'
import { PLUGIN } from './plugins'

// Opens a secure web address in the default browser.
export async function openUrl(url: string): Promise<void> {
  try {
    await invoke(PLUGIN.openerOpenUrl, { url })
  } catch (err) {
    console.error('Failed to open URL:', err)
  }
}
