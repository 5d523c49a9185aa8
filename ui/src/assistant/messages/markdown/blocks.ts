import { fromMarkdown } from 'mdast-util-from-markdown'
import type { Nodes, Root, RootContent } from 'mdast'

// Cuts a growing markdown text into runs of top-level blocks that render the same alone as
// inside the whole text, so that a streamed answer re-renders only its last run.
//
// A top-level block that a later one follows is finished in CommonMark: appending text can
// change only the last block, once the first line of the next block is complete. Two things
// reach across blocks and are handled here:
// - link reference definitions resolve references anywhere, so a text with one is never cut;
// - raw HTML left open in one block wraps the blocks after it (an unclosed <div>, or an
//   unclosed <b> that the HTML parser reopens in the next paragraph), so runs are only cut
//   where every tag written so far has been closed in order.

const voidTags = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr',
])
const tagPattern = /<!--[\s\S]*?(?:-->|$)|<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:[^>"']|"[^"]*"|'[^']*')*>/g

// Open-tag stack after the raw HTML of one block; null once tags were closed out of order.
function balance(html: string, open: string[] | null): string[] | null {
  if (open === null) return null
  for (const m of html.matchAll(tagPattern)) {
    const name = m[2]?.toLowerCase()
    if (!name || voidTags.has(name)) continue
    if (m[1]) {
      if (open.at(-1) !== name) return null
      open.pop()
    } else {
      open.push(name)
    }
  }
  return open
}

function rawHtmlOf(node: Nodes, out: string[]): string[] {
  if (node.type === 'html') out.push(node.value)
  if ('children' in node) for (const child of node.children) rawHtmlOf(child, out)
  return out
}

function hasDefinition(node: Nodes): boolean {
  if (node.type === 'definition') return true
  return 'children' in node && node.children.some(hasDefinition)
}

// Offset of the start of the line a block begins on.
const lineStart = (node: RootContent) => {
  const start = node.position?.start
  return start?.offset === undefined ? undefined : start.offset - (start.column - 1)
}

export class BlockSplitter {
  private finished: string[] = []
  private finishedText = ''
  // The text a definition was first seen in; every text that extends it stays whole.
  private definitionsIn: string | null = null
  // The syntax tree of the last run, already parsed here, so that rendering need not parse again.
  private last: { run: string; tree: Root } | undefined

  treeOf(run: string): Root | undefined {
    if (this.last?.run !== run) return undefined
    const { tree } = this.last
    this.last = undefined
    return tree
  }

  // The runs of `text`, in order; together they are exactly `text`.
  split(text: string): string[] {
    this.last = undefined
    if (!text.startsWith(this.definitionsIn ?? this.finishedText)) this.reset()
    if (this.definitionsIn !== null) return [text]
    const tail = text.slice(this.finishedText.length)
    const tree = fromMarkdown(tail)
    if (hasDefinition(tree)) {
      this.definitionsIn = text
      return [text]
    }
    const nodes = tree.children
    let cut = 0
    let firstOfLast = 0
    let open: string[] | null = []
    for (let i = 0; i < nodes.length; i++) {
      const node = nodes[i] as RootContent
      const start = lineStart(node)
      // A block ends for good only once the line that starts the next one is complete: the
      // last line may still grow into something else ("***" into "***bold***", "2" into "2. b").
      const settled = start !== undefined && start > cut && tail.includes('\n', start)
      if (i > 0 && settled && open !== null && open.length === 0) {
        this.finished.push(tail.slice(cut, start as number))
        cut = start as number
        firstOfLast = i
      }
      open = balance(rawHtmlOf(node, []).join(''), open)
    }
    this.finishedText += tail.slice(0, cut)
    const run = tail.slice(cut)
    this.last = { run, tree: { type: 'root', children: nodes.slice(firstOfLast) } }
    return [...this.finished, run]
  }

  reset(): void {
    this.finished = []
    this.finishedText = ''
    this.definitionsIn = null
    this.last = undefined
  }
}
