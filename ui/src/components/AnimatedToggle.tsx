import { useEffect, useEffectEvent, useRef, useState, type ReactNode } from 'react'
import { motion } from 'motion/react'

export interface AnimatedToggleProps<T> {
  values: readonly [T, T]
  value: T
  renderLeft: ReactNode
  renderRight: ReactNode
  onChange(option: T): void
}

// A two-option switch whose highlight slides under the selected half.
export function AnimatedToggle<T>({ values, value, renderLeft, renderRight, onChange }: AnimatedToggleProps<T>) {
  const [selected, setSelected] = useState<T>(values[0])
  // The latest selection, also for effects that run twice before a re-render.
  const current = useRef<T>(values[0])

  const select = (option: T) => {
    if (option === current.current) return
    current.current = option
    setSelected(option)
    onChange(option)
  }

  const follow = useEffectEvent(() => select(value === values[0] ? values[0] : values[1]))
  // Follows the owner's value, including the first appearance.
  useEffect(() => {
    follow()
  }, [value])

  const right = selected !== values[0]
  return (
    <div className="relative flex h-10 w-full items-center rounded-xl bg-purple-500/20" role="group">
      <motion.div
        aria-hidden
        data-testid="toggle-highlight"
        data-side={right ? 'right' : 'left'}
        className="absolute h-8 w-[calc(50%-4px)] rounded-xl bg-purple-500/30"
        initial={false}
        animate={right ? { left: 'calc(50% + 0px)' } : { left: '4px' }}
        transition={{ type: 'spring', stiffness: 400, damping: 35 }}
      />
      <button
        type="button"
        aria-pressed={!right}
        onClick={() => select(values[0])}
        className="relative z-10 flex h-full flex-1 items-center justify-center"
      >
        {renderLeft}
      </button>
      <button
        type="button"
        aria-pressed={right}
        onClick={() => select(values[1])}
        className="relative z-10 flex h-full flex-1 items-center justify-center"
      >
        {renderRight}
      </button>
    </div>
  )
}
