import type { ReactNode } from 'react'
import { Fragment, jsx, jsxs } from 'react/jsx-runtime'
import { unified } from 'unified'
import remarkParse from 'remark-parse'
import remarkRehype from 'remark-rehype'
import rehypeHighlight from 'rehype-highlight'
import GithubSlugger from 'github-slugger'
import { toString } from 'hast-util-to-string'
import { toJsxRuntime } from 'hast-util-to-jsx-runtime'
import { urlAttributes } from 'html-url-attributes'
import { visit } from 'unist-util-visit'
import type { Element, Root } from 'hast'
import type { Root as MdastRoot } from 'mdast'
import { highlightOptions, rehypeBeforeSlug, urlTransform } from './pipeline'
import { HEADING_ID_PREFIX } from './links'

// One run of blocks, turned into elements once: everything of the one-shot chain except the
// heading ids and their links, which depend on the headings before the run.
export interface RenderedBlock {
  tree: Root
  // Headings in document order; those without an id of their own get one from the text.
  headings: { text: string; ownId: string | undefined }[]
}

const processor = unified()
  .use(remarkParse)
  .use(remarkRehype, { allowDangerousHtml: true })
  .use(rehypeBeforeSlug)
  .use(rehypeHighlight, highlightOptions)

const headingTag = /^h[1-6]$/

// `parsed`: the run's syntax tree when it is at hand (it is used up).
export function renderBlock(markdown: string, parsed?: MdastRoot): RenderedBlock {
  const tree = processor.runSync(parsed ?? processor.parse(markdown)) as Root
  const headings: RenderedBlock['headings'] = []
  visit(tree, (node, index, parent) => {
    if (node.type === 'raw' && parent && typeof index === 'number') {
      parent.children[index] = { type: 'text', value: node.value }
      return
    }
    if (node.type !== 'element') return
    for (const key of Object.keys(urlAttributes)) {
      const tags = urlAttributes[key]
      if (Object.hasOwn(node.properties, key) && (tags === null || tags?.includes(node.tagName))) {
        node.properties[key] = urlTransform(String(node.properties[key] || ''))
      }
    }
    if (headingTag.test(node.tagName)) {
      const own = node.properties.id
      headings.push({ text: toString(node), ownId: own ? String(own) : undefined })
    }
  })
  return { tree, headings }
}

// Ids of every run's headings, counted over the whole text as one rendering counts them.
export function headingIds(blocks: RenderedBlock[]): string[][] {
  const slugger = new GithubSlugger()
  return blocks.map((b) => b.headings.map((h) => h.ownId ?? HEADING_ID_PREFIX + slugger.slug(h.text)))
}

// Gives each heading its id and wraps its content in a link to it, on a copy.
function withHeadingLinks(tree: Root, ids: string[]): Root {
  if (ids.length === 0) return tree
  const copy = structuredClone(tree)
  let next = 0
  visit(copy, 'element', (node: Element) => {
    if (!headingTag.test(node.tagName)) return
    const id = ids[next++] as string
    node.properties.id = id
    node.children = [{ type: 'element', tagName: 'a', properties: { href: '#' + id }, children: node.children }]
  })
  return copy
}

export function blockElements(block: RenderedBlock, ids: string[]): ReactNode {
  return toJsxRuntime(withHeadingLinks(block.tree, ids), {
    Fragment,
    jsx,
    jsxs,
    ignoreInvalidStyle: true,
    passKeys: true,
    passNode: true,
  })
}
