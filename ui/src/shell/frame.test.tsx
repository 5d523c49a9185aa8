import { describe, expect, it } from 'vitest'
import { render } from '@testing-library/react'
import { frameBackground } from './AppFrame'
import { GlassLayout } from './GlassLayout'
import { Layout } from './Layout'

describe('frame gradient alpha follows opacity', () => {
  it.each([
    [0.1, '10%'],
    [0.29, '29%'],
    [1, '100%'],
    [7, '100%'], // out-of-range input never exceeds opaque
  ])('opacity %s → %s on every stop', (opacity, pct) => {
    const bg = frameBackground(opacity)
    expect(bg.match(new RegExp(` ${pct.replace('%', '\\%')}, transparent`, 'g'))).toHaveLength(3)
  })
})

describe('layout class merging: later class wins', () => {
  it.each([
    [GlassLayout, 'bg-purple-900/80 w-40', ['bg-purple-900/80', 'w-40', 'backdrop-blur-[16px]'], ['bg-white/10']],
    [Layout, 'bg-black/50 p-2', ['bg-black/50', 'p-2'], ['bg-transparent']],
  ])('%o', (Component, extra, present, absent) => {
    const { container } = render(<Component className={extra}>x</Component>)
    const classes = (container.firstElementChild as HTMLElement).className.split(' ')
    for (const c of present) expect(classes).toContain(c)
    for (const c of absent) expect(classes).not.toContain(c)
  })
})
