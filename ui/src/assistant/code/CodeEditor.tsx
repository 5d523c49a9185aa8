import { lazy, Suspense } from 'react'

export interface CodeEditorProps {
  language?: string
  content: string
  onChange(value: string): void
}

// The editor's chunks load the first time the editor view is shown.
const MonacoEditor = lazy(() => import('./MonacoEditor'))

export function CodeEditor(props: CodeEditorProps) {
  return (
    <Suspense fallback={<div className="p-4 text-sm text-white/50">Loading editor…</div>}>
      <MonacoEditor {...props} />
    </Suspense>
  )
}
