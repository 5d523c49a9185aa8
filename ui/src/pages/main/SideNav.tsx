import { useState } from 'react'
import { createPortal } from 'react-dom'
import { Link } from '@tanstack/react-router'
import { motion, type Transition } from 'motion/react'
import { ChevronRight, CircleHelp, History, House, User, Users, type LucideIcon } from 'lucide-react'
import { cn } from '../../lib/cn'

export interface NavItem {
  label: string
  to: string
  icon: LucideIcon
  colour: string
  round?: boolean
}

// Targets are capitalised on purpose: paths match regardless of letter case.
export const NAV_GROUPS: NavItem[][] = [
  [{ label: 'Home', to: '/', icon: House, colour: 'text-slate-300' }],
  [
    { label: 'Contextual Help', to: '/ContextualHelp', icon: CircleHelp, colour: 'text-blue-400' },
    { label: 'Interviewee', to: '/Interviewee', icon: Users, colour: 'text-purple-400' },
  ],
  [
    { label: 'Sessions', to: '/Sessions', icon: History, colour: 'text-yellow-400' },
    { label: 'Profile', to: '/Profile', icon: User, colour: 'text-white', round: true },
  ],
]

const railSpring: Transition = { type: 'spring', stiffness: 300, damping: 30 }
const itemSpring: Transition = { type: 'spring', stiffness: 200, damping: 20 }

// The item's label beside it, inside the window: the desktop's own tooltip appears under the
// pointer and may fall outside the window's edge.
function Tip({ label, at }: { label: string; at: DOMRect }) {
  return createPortal(
    <span
      role="tooltip"
      style={{ left: at.right + 10, top: at.top + at.height / 2 }}
      className="pointer-events-none fixed z-50 -translate-y-1/2 rounded-md bg-neutral-900/90 px-2 py-1 text-xs whitespace-nowrap text-white shadow"
    >
      {label}
    </span>,
    document.body,
  )
}

export function SideNav() {
  const [open, setOpen] = useState(false)
  const [tip, setTip] = useState<{ label: string; at: DOMRect }>()
  let index = 0

  return (
    <motion.nav
      aria-label="Navigation"
      data-testid="side-nav"
      data-state={open ? 'open' : 'closed'}
      onMouseEnter={() => setOpen(true)}
      onMouseLeave={() => {
        setOpen(false)
        setTip(undefined)
      }}
      initial={false}
      animate={open ? { width: 45, height: 250, left: 8 } : { width: 16, height: 112, left: 0 }}
      transition={railSpring}
      className="fixed top-1/2 z-30 flex -translate-y-1/2 flex-col items-center justify-center overflow-hidden rounded-2xl bg-neutral-800/50 backdrop-blur-[64px]"
    >
      <motion.span
        aria-hidden
        className="absolute"
        initial={false}
        animate={{ scale: open ? 0 : 1, opacity: open ? 0 : 1 }}
        transition={itemSpring}
      >
        <ChevronRight className="size-3 text-slate-300" />
      </motion.span>
      {open && (
        <div className="flex h-full flex-col items-center justify-between py-2">
          {NAV_GROUPS.map((group, g) => (
            <div key={g} className="flex flex-col items-center gap-2">
              {group.map((item) => {
                const delay = index++ * 0.05
                const Icon = item.icon
                return (
                  <motion.div
                    key={item.to}
                    initial={{ scale: 0 }}
                    animate={{ scale: 1 }}
                    transition={{ ...itemSpring, delay }}
                  >
                    <Link
                      to={item.to as '/'}
                      aria-label={item.label}
                      onMouseEnter={(e) => setTip({ label: item.label, at: e.currentTarget.getBoundingClientRect() })}
                      onMouseLeave={() => setTip(undefined)}
                      onFocus={(e) => setTip({ label: item.label, at: e.currentTarget.getBoundingClientRect() })}
                      onBlur={() => setTip(undefined)}
                      className={cn(
                        'flex size-8 items-center justify-center rounded-lg bg-white/10 backdrop-blur-[16px] hover:bg-white/20',
                        item.round && 'rounded-full',
                        item.colour,
                      )}
                    >
                      <Icon className="size-4" />
                    </Link>
                  </motion.div>
                )
              })}
            </div>
          ))}
        </div>
      )}
      {open && tip && <Tip {...tip} />}
    </motion.nav>
  )
}
