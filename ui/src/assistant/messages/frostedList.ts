// The frosted backdrop of a scrolling list of chat rows: one blur behind all its bubbles.
export const frostedList = 'backdrop-blur-md'
