// Links in answers and transcripts are written by a service, so following one is the app's
// decision, never the web view's: a page load would end a live session, and any load of a
// foreign address would contact a host of the answer's choosing from inside the app.

// Before every heading id, so that no id written in an answer names a global of the page.
export const HEADING_ID_PREFIX = 'user-content-'

export type LinkAction =
  | { kind: 'scroll'; id: string }
  | { kind: 'open'; url: string }
  | { kind: 'none' }

const none: LinkAction = { kind: 'none' }

// "#intro" scrolls to the heading "user-content-intro" of the same text (written with or
// without the prefix); an https address goes to the default browser; nothing else does anything.
export function linkAction(href: string): LinkAction {
  if (href.startsWith('#')) {
    let id = href.slice(1)
    try {
      id = decodeURIComponent(id)
    } catch {
      // Kept as written: a malformed escape can still name an id.
    }
    if (id === '') return none
    return { kind: 'scroll', id: id.startsWith(HEADING_ID_PREFIX) ? id : HEADING_ID_PREFIX + id }
  }
  if (!/^https:\/\//i.test(href)) return none
  try {
    return { kind: 'open', url: new URL(href).href }
  } catch {
    return none
  }
}
