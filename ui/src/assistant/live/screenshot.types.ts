// The answer of "screenshot_all": the PNG in plain base64 and when it was taken.
export interface Screenshot {
  data: string
  timestamp: number
}

// A shot as the page keeps it: the decoded picture behind an object URL, so a long session
// neither holds megabytes of base64 text nor parses it again on every render.
export interface ShotItem {
  id: number
  url: string
  timestamp: number
}
