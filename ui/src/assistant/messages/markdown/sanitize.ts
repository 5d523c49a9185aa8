import type { Options as SanitizeSchema } from 'rehype-sanitize'
import { HEADING_ID_PREFIX } from './links'

// Answers come from a service and may carry any HTML. Dropping script tags and handler
// attributes is not enough in a web view (srcdoc frames, objects, forms, meta refresh, base,
// style sheets that cover the window, SVG/MathML), so only what markdown and ordinary
// formatting HTML produce is kept. URLs are filtered afterwards, for every URL attribute.

const headings = ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'] as const

export const keptTagNames = [
  'a', 'abbr', 'b', 'blockquote', 'br', 'caption', 'code', 'dd', 'del', 'details', 'div', 'dl', 'dt',
  'em', ...headings, 'hr', 'i', 'img', 'ins', 'kbd', 'li', 'mark', 'ol', 'p', 'pre', 'q', 's', 'samp',
  'small', 'span', 'strong', 'sub', 'summary', 'sup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead',
  'tr', 'u', 'ul', 'var',
]

const cell = ['align', 'colSpan', 'rowSpan']

export const sanitizeSchema: SanitizeSchema = {
  tagNames: keptTagNames,
  attributes: {
    a: ['href', 'title'],
    abbr: ['title'],
    code: [['className', /^language-./, /^lang-./, 'no-highlight', 'nohighlight']],
    details: ['open'],
    img: ['src', 'alt', 'title', 'width', 'height'],
    ol: ['start'],
    td: cell,
    th: cell,
    ...Object.fromEntries(headings.map((h) => [h, ['id']])),
  },
  // Table parts only make sense inside a table.
  ancestors: { tbody: ['table'], tfoot: ['table'], thead: ['table'], tr: ['table'], td: ['table'], th: ['table'] },
  // Dropped together with their content: text inside these is code or markup, never prose.
  strip: [
    'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'template', 'noscript',
    'noembed', 'noframes', 'title', 'head', 'svg', 'math', 'textarea', 'select', 'option', 'xmp', 'plaintext',
  ],
  // An id written in an answer would otherwise define a global of the page ("window.config");
  // headings are the only elements with one, and links to them resolve the prefix (links.ts).
  clobber: ['id'],
  clobberPrefix: HEADING_ID_PREFIX,
  // Schemes are decided by the URL filter that runs last, which empties a refused URL.
  protocols: {},
  allowComments: false,
  allowDoctypes: false,
}
