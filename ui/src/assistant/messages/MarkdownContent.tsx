import { Fragment, memo, useRef, type MouseEvent } from 'react'
import Markdown from 'react-markdown'
import { BlockSplitter } from './markdown/blocks'
import { blockElements, headingIds, renderBlock, type RenderedBlock } from './markdown/renderBlock'
import { rehypeChain, urlTransform } from './markdown/pipeline'
import { linkAction } from './markdown/links'
import { openUrl } from '../../bridge/opener'
import './markdown/markdown.css'

// The whole text rendered in one pass: CommonMark, raw HTML kept but sanitised, heading ids
// and links, highlighted code, filtered URLs.
export function OneShotMarkdown({ content }: { content: string }) {
  return (
    <Markdown rehypePlugins={rehypeChain} urlTransform={urlTransform}>
      {content}
    </Markdown>
  )
}

const Block = memo(
  function Block({ block, ids }: { block: RenderedBlock; ids: string[] }) {
    return blockElements(block, ids)
  },
  (a, b) => a.block === b.block && a.ids.join('\n') === b.ids.join('\n'),
)

// Renders the same elements as OneShotMarkdown, but a text that grows (a streamed answer)
// costs only its last run of blocks: finished runs keep their elements.
function useRenderedBlocks(content: string): RenderedBlock[] {
  const state = useRef<{ splitter: BlockSplitter; cache: Map<string, RenderedBlock> } | null>(null)
  state.current ??= { splitter: new BlockSplitter(), cache: new Map() }
  const { splitter, cache } = state.current
  const runs = splitter.split(content)
  const blocks = runs.map((run) => cache.get(run) ?? renderBlock(run, splitter.treeOf(run)))
  cache.clear()
  runs.forEach((run, i) => cache.set(run, blocks[i] as RenderedBlock))
  return blocks
}

// Every link is followed here or nowhere (markdown/links.ts); a middle click, which would
// open a window, does nothing.
function followLink(event: MouseEvent<HTMLDivElement>) {
  const link = (event.target as Element).closest?.('a[href]')
  if (!link || !event.currentTarget.contains(link)) return
  event.preventDefault()
  if (event.type !== 'click' || event.button !== 0) return
  const action = linkAction(link.getAttribute('href') ?? '')
  if (action.kind === 'open') void openUrl(action.url)
  if (action.kind === 'scroll') {
    const target = [...event.currentTarget.querySelectorAll('[id]')].find((el) => el.id === action.id)
    target?.scrollIntoView({ behavior: 'smooth', block: 'start' })
  }
}

export function MarkdownContent({ content }: { content: string }) {
  const blocks = useRenderedBlocks(content)
  const ids = headingIds(blocks)
  return (
    <div className="kv-markdown" onClick={followLink} onAuxClick={followLink}>
      {blocks.map((block, i) => (
        // Separated as one rendering separates its top-level blocks.
        <Fragment key={i}>
          {i > 0 && '\n'}
          <Block block={block} ids={ids[i] as string[]} />
        </Fragment>
      ))}
    </div>
  )
}
