import Markdown from 'react-markdown'
import { rehypeChain, urlTransform } from './markdown/pipeline'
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

export function MarkdownContent({ content }: { content: string }) {
  return (
    <div className="kv-markdown">
      <OneShotMarkdown content={content} />
    </div>
  )
}
