import { useCallback, useEffect, useRef } from 'react'
import Editor, { type OnMount } from '@monaco-editor/react'
import { useSettingsStore } from '../../bridge/settings.store'
import { opacityToAlphaHex } from '../../lib/generate.utils'
import { monaco } from './monaco'
import type { CodeEditorProps } from './CodeEditor'

type StandaloneEditor = Parameters<OnMount>[0]

function applyTheme(opacity: number) {
  monaco.editor.defineTheme('dynamic-theme', {
    base: 'vs-dark',
    inherit: true,
    rules: [],
    colors: { 'editor.background': '#333333' + opacityToAlphaHex(opacity * 100) },
  })
  monaco.editor.setTheme('dynamic-theme')
}

// The editor's language for a name an answer or the setup uses: its id or one of its aliases
// ("py", "C++"), any case; plain text when the editor has no grammar for it.
function editorLanguageFor(name: string): string {
  const wanted = name.toLowerCase()
  const found = monaco.languages
    .getLanguages()
    .find((l) => l.id === wanted || l.aliases?.some((a) => a.toLowerCase() === wanted))
  return found?.id ?? 'plaintext'
}

// One object for the editor's life: the component applies its options again (a full re-layout
// of the editor) whenever it gets a new object, and the panel re-renders on every key.
const OPTIONS = { minimap: { enabled: false }, automaticLayout: true, scrollBeyondLastLine: false } as const

export default function MonacoEditor({ language = 'javascript', content, onChange }: CodeEditorProps) {
  const editorRef = useRef<StandaloneEditor | null>(null)
  // Text set here is not an edit of the user's.
  const applying = useRef(false)
  const show = (editor: StandaloneEditor, text: string) => {
    applying.current = true
    try {
      editor.setValue(text)
    } finally {
      applying.current = false
    }
  }
  const opacity = useSettingsStore((s) => s.settings.opacity)

  // One handler for the editor's life, like the options: a new one each render is listened
  // for again on every key.
  const latest = useRef(onChange)
  useEffect(() => {
    latest.current = onChange
  })
  const changed = useCallback((value: string | undefined) => {
    if (!applying.current) latest.current(value ?? '')
  }, [])

  useEffect(() => applyTheme(opacity), [opacity])

  // New content from outside (another answer, a new one) replaces the text; the user's own edits,
  // already in the editor, are not pushed back (that would move the cursor on every key).
  useEffect(() => {
    const editor = editorRef.current
    if (editor && editor.getValue().trim() !== content) show(editor, content)
  }, [content])

  const mount: OnMount = (editor) => {
    editorRef.current = editor
    show(editor, content)
    applyTheme(useSettingsStore.getState().settings.opacity)
  }

  return (
    <Editor
      height="100%"
      theme="vs-dark"
      language={editorLanguageFor(language)}
      defaultValue="// Write You Code here"
      options={OPTIONS}
      onMount={mount}
      onChange={changed}
    />
  )
}
