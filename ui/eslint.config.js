import { defineConfig } from 'eslint/config'
import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import reactHooks from 'eslint-plugin-react-hooks'
import boundaries from 'eslint-plugin-boundaries'
import globals from 'globals'

// The layers of src/, top to bottom. A layer may import the layers below it, never one above.
// pages/ may use the assistant's hooks and views; the assistant never reaches back into pages/.
// shell/ holds the frame, the layouts and the title-bar store every page uses; its start-up and
// router (the "entry" files) assemble the routes and so sit above everything.
// components/ holds the small widgets (field, its messages, dots, toggle) pages and the assistant share.
const layers = ['routes', 'pages', 'assistant', 'shell', 'components', 'api', 'bridge', 'lib']
const below = (type) => layers.slice(layers.indexOf(type) + 1)

export default defineConfig(
  { ignores: ['dist/**', 'node_modules/**', 'src/routeTree.gen.ts'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // `_name` marks a parameter kept for its position in a callback's signature; a rest
      // sibling drops the named fields from an object on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', ignoreRestSiblings: true, caughtErrors: 'none' }],
    },
  },
  {
    // The rules of hooks. The React Compiler's rules are left out: the app is not compiled by it,
    // and they reject the ref patterns the sockets and streamed views rely on.
    files: ['src/**/*.{ts,tsx}', 'bench/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { boundaries },
    settings: {
      'boundaries/elements': [...layers, 'test'].map((type) => ({ type, pattern: `src/${type}`, partialMatch: false })),
      'boundaries/files': [
        { category: 'entry', pattern: ['src/main.tsx', 'src/shell/start.tsx', 'src/shell/router.ts'] },
        { category: 'test', pattern: ['src/**/*.test.{ts,tsx}', 'src/test/**'] },
        { category: 'transport', pattern: 'src/bridge/transport.ts' },
        // Gives every file a category, so that "none of these" selectors can match it.
        { category: 'source', pattern: 'src/**' },
      ],
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
    },
    rules: {
      'boundaries/dependencies': ['error', {
        default: 'disallow',
        policies: [
          ...layers.map((type) => ({
            from: { element: { type } },
            allow: { to: { element: { types: [type, ...below(type)] } } },
          })),
          // Start-up and tests reach every layer.
          { from: { file: { categories: ['entry', 'test'] } }, allow: { to: { file: { path: '**' } } } },
          {
            from: { file: { categories: { noneOf: ['entry', 'test'] } } },
            disallow: { to: { file: { categories: 'entry' } }, dependency: { kind: 'value' } },
            message: 'Start-up and the router sit above every layer (a type import is fine)',
          },
          {
            from: { file: { categories: { noneOf: ['test'] } } },
            disallow: { to: { file: { categories: 'test' } } },
            message: 'Only tests import the test doubles',
          },
          {
            from: { element: { types: { noneOf: ['bridge'] } }, file: { categories: { noneOf: ['test'] } } },
            disallow: { to: { file: { categories: 'transport' } } },
            message: 'Only the bridge talks to the transport; use its commands and stores',
          },
        ],
      }],
    },
  },
)
