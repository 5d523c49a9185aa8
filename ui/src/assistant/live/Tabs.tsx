import { createContext, useContext, useState, type ReactNode } from 'react'
import { cn } from '../../lib/cn'

interface TabsValue {
  activeTab: string
  setActiveTab(tab: string): void
}

const TabsContext = createContext<TabsValue | null>(null)

export function useTabs(): TabsValue {
  const value = useContext(TabsContext)
  if (!value) throw new Error('Tab components must be used within a Tabs provider')
  return value
}

interface Common {
  className?: string
  children?: ReactNode
}

// State lives in the mounted set, so it opens on defaultTab each time it is shown.
export function Tabs({ defaultTab = '', className, children }: Common & { defaultTab?: string }) {
  const [activeTab, setActiveTab] = useState(defaultTab)
  return (
    <TabsContext.Provider value={{ activeTab, setActiveTab }}>
      <div className={cn('flex flex-col', className)}>{children}</div>
    </TabsContext.Provider>
  )
}

export function TabList({ className, children }: Common) {
  return (
    <div role="tablist" className={cn('flex gap-2', className)}>
      {children}
    </div>
  )
}

interface TabProps extends Common {
  tab: string
  activeClassName?: string
  inactiveClassName?: string
}

export function Tab({ tab, className, activeClassName, inactiveClassName, children }: TabProps) {
  const { activeTab, setActiveTab } = useTabs()
  const active = activeTab === tab
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      onClick={() => setActiveTab(tab)}
      className={cn(
        'flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-medium transition',
        className,
        active ? cn('bg-purple-500/40 text-white', activeClassName) : cn('bg-white/10 text-white/70 backdrop-blur-[16px] hover:bg-white/20', inactiveClassName),
      )}
    >
      {children}
    </button>
  )
}

export function TabPanels({ className, children }: Common) {
  return <div className={cn('mt-3 flex-1', className)}>{children}</div>
}

export function TabPanel({ tab, className, activeClass, children }: Common & { tab: string; activeClass?: string }) {
  const { activeTab } = useTabs()
  if (activeTab !== tab) return null
  return (
    <div role="tabpanel" className={cn(className, activeClass)}>
      {children}
    </div>
  )
}
