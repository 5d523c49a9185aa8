import { afterEach } from 'vitest'
import { cleanup } from '@testing-library/react'

afterEach(() => cleanup())

// jsdom lays nothing out and has no scrolling into view; lists that follow their end call it.
if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = () => {}
