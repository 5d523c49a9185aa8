import hljs from 'highlight.js'
import { describe, expect, it } from 'vitest'
import { CODING_LANGUAGES, LANGUAGE_NAMES, LANGUAGE_OPTIONS, codeFileName, editorLanguage } from './codingLanguages'

describe('coding language names', () => {
  // The table is the highlighter's own names, except where those are not what a person reads.
  const corrected: Record<string, string> = { php: 'PHP', 'python-repl': 'Python REPL', ini: 'INI, TOML', properties: 'Java Properties' }

  it('names every language as the highlighter does', () => {
    for (const id of CODING_LANGUAGES) {
      expect(LANGUAGE_NAMES[id], id).toBe(corrected[id] ?? hljs.getLanguage(id)?.name)
    }
  })

  it('offers each language once, by name, alphabetically, with the id as its value', () => {
    expect(new Set(LANGUAGE_OPTIONS.map((o) => o.value)).size).toBe(192)
    expect(new Set(LANGUAGE_OPTIONS.map((o) => o.label)).size).toBe(192)
    const labels = LANGUAGE_OPTIONS.map((o) => o.label)
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b, 'en', { sensitivity: 'base' })))
    expect(LANGUAGE_OPTIONS.find((o) => o.value === 'cpp')?.label).toBe('C++')
  })
})

describe('a language in the editor and in a saved file', () => {
  it.each([
    ['python', 'python', 'generated_code_8.py'],
    ['cpp', 'cpp', 'generated_code_8.cpp'],
    ['csharp', 'csharp', 'generated_code_8.cs'],
    ['typescript', 'typescript', 'generated_code_8.ts'],
    ['bash', 'shell', 'generated_code_8.sh'],
    ['brainfuck', 'plaintext', 'generated_code_8.txt'],
    [undefined, 'plaintext', 'generated_code_8.txt'],
    ['constructor', 'plaintext', 'generated_code_8.txt'],
  ])('%s', (id, editor, file) => {
    expect(editorLanguage(id)).toBe(editor)
    expect(codeFileName(8, id)).toBe(file)
  })
})
