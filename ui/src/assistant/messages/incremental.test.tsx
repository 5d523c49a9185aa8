import { describe, expect, it } from 'vitest'
import { render } from '@testing-library/react'
import { MarkdownContent, OneShotMarkdown } from './MarkdownContent'
import { BlockSplitter } from './markdown/blocks'

function oneShot(text: string): string {
  const { container, unmount } = render(<div className="kv-markdown"><OneShotMarkdown content={text} /></div>)
  const html = container.innerHTML
  unmount()
  return html
}

// Texts chosen where cutting a growing text into blocks could go wrong.
const texts: [string, string][] = [
  ['headings repeated across blocks', '# Intro\n\ntext\n\n## Intro\n\n- a\n- b\n\n# Intro\n\n<h2>Intro</h2>\n\n<h3 id="intro-2">own</h3>\n\n### Intro\n\n### Step 1: Setup!\n'],
  ['fences with blank lines', 'Before\n\n```python\ndef f():\n\n    return 1\n```\n\nAfter `x`\n\n~~~\nplain\n\n\n```\nmore\n~~~\n\n````md\n```js\n\nx\n```\n````\ntail'],
  ['html blocks around markdown', '<div>\n\n**bold** inside\n\n</div>\n\nout\n\n<details><summary>S</summary>\n\nhidden *text*\n\n</details>\n\nend <b>open\n\nnext para\n\n<!-- c -->\n\nlast'],
  ['raw html that waits for its end marker', '<pre>\na\n\nb\n</pre>\n\n<!--\n\nhidden\n\n-->\n\nvisible\n\n<script>\nx\n\ny\n</script>\n\nz <i>i</i> <br> ok'],
  ['lists, quotes and indented code', '- a\n\n- b\n\n  continued\n\nc\n\n1. one\n2. two\n\n3) three\n\n> quote\n\n> another\nlazy\n\n    indented code\n\n    more\n\nafter'],
  ['setext headings and breaks', 'Title\n=====\n\npara\n---\n\n***\n\n* * *\n\nend\n-'],
  ['fences inside list items, html that closes itself', '- item\n\n  ```js\n  a\n\n  b\n  ```\n- next\n\n```\nx\n\ny\n```\n\n<span>inline</span> end\n\n<section>\n<p>para</p>\n</section>\n\nafter'],
  ['last lines that change meaning as they grow', 'para\n***bold*** text\n#x not a heading\n<divx> text\n\n1. a\n\n2. b\n\n- c\n\n* d\n\nend'],
  ['reference definitions anywhere', 'see [x] and [y][x]\n\n# Head\n\n[x]: https://example.com\n\ntext [x]'],
]

describe('incremental rendering', () => {
  it.each(texts)('equals a one-shot rendering at every cut: %s', (_, text) => {
    const view = render(<MarkdownContent content="" />)
    for (let end = 0; end <= text.length; end++) {
      const part = text.slice(0, end)
      view.rerender(<MarkdownContent content={part} />)
      expect(view.container.innerHTML, JSON.stringify(part)).toBe(oneShot(part))
    }
  }, 120_000)

  it('keeps finished blocks, waits for the next block\'s first line, and starts again for another text', () => {
    const splitter = new BlockSplitter()
    expect(splitter.split('# A\n\npara\n\n```js\nx')).toEqual(['# A\n\n', 'para\n\n', '```js\nx'])
    expect(splitter.split('# A\n\npara\n\n```js\nx\n\ny\n```\n\nz')).toEqual(['# A\n\n', 'para\n\n', '```js\nx\n\ny\n```\n\nz'])
    expect(splitter.split('# A\n\npara\n\n```js\nx\n\ny\n```\n\nz\n')).toEqual(['# A\n\n', 'para\n\n', '```js\nx\n\ny\n```\n\n', 'z\n'])
    expect(splitter.split('other')).toEqual(['other'])
    expect(splitter.split('<div>\n\na\n\n</div>\n\nb\n')).toEqual(['<div>\n\na\n\n</div>\n\n', 'b\n'])
  })
})
