import { afterEach } from 'vitest'
import { cleanup } from '@testing-library/react'

afterEach(() => cleanup())

// Windowed lists size their window from these, which jsdom leaves at 0: give every box a
// 600 px viewport and every row 60 px, so a list shows a window's worth of rows as in a browser.
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 })
Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get: () => 60 })
