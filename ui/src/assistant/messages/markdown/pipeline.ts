import type { PluggableList } from 'unified'
import rehypeRaw from 'rehype-raw'
import rehypeSanitize from 'rehype-sanitize'
import rehypeSlug from 'rehype-slug'
import rehypeAutolinkHeadings from 'rehype-autolink-headings'
import rehypeHighlight, { type Options as HighlightOptions } from 'rehype-highlight'
import { defaultUrlTransform } from 'react-markdown'
import { grammars } from './grammars'
import { sanitizeSchema } from './sanitize'
import { HEADING_ID_PREFIX } from './links'

// Only blocks that name a registered language are highlighted; nothing is guessed.
export const highlightOptions: HighlightOptions = { languages: grammars, detect: false }

// Everything that turns HTML into elements, in order, up to the heading ids. Highlighting
// comes last so that the incremental renderer can run it once per finished block.
export const rehypeBeforeSlug: PluggableList = [rehypeRaw, [rehypeSanitize, sanitizeSchema]]

export const rehypeChain: PluggableList = [
  ...rehypeBeforeSlug,
  [rehypeSlug, { prefix: HEADING_ID_PREFIX }],
  [rehypeAutolinkHeadings, { behavior: 'wrap' }],
  [rehypeHighlight, highlightOptions],
]

// No scheme, or http, https, irc, ircs, mailto, xmpp in any case; anything else becomes "".
export const urlTransform = defaultUrlTransform
