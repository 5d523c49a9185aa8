import { describe, expect, it, vi } from 'vitest'
import { fireEvent, render } from '@testing-library/react'
import { MarkdownContent } from './MarkdownContent'
import { openUrl } from '../../bridge/opener'
import hostileAnswers from './markdown/hostile-answers.json'

vi.mock('../../bridge/opener', () => ({ openUrl: vi.fn(async () => {}) }))

const show = (content: string) => render(<MarkdownContent content={content} />).container

describe('markdown rendering', () => {
  it('gives headings prefixed ids from their text, counted per id, wrapped in a link to the id', () => {
    const c = show('# Intro\n\ntext\n\n## Intro\n\n### Step 1: Setup!\n\n<h4>Введение _x_</h4>\n\n<h2 id="own">Kept</h2>\n\n<h2 id="__pwned">x</h2>')
    const ids = [...c.querySelectorAll('h1,h2,h3,h4')].map((h) => h.id)
    expect(ids).toEqual(['intro', 'intro-1', 'step-1-setup', 'введение-_x_', 'own', '__pwned'].map((id) => 'user-content-' + id))
    const links = [...c.querySelectorAll('h1 > a, h2 > a, h3 > a, h4 > a')].map((a) => a.getAttribute('href'))
    expect(links).toEqual(ids.map((id) => '#' + id))
    expect(c.querySelector('#user-content-intro-1 > a')?.textContent).toBe('Intro')
    // An id written in an answer names no global of the page.
    expect('__pwned' in window).toBe(false)
  })

  it.each([
    ['a fenced block marked python', '```python\ndef f():\n    return 1\n```', true],
    ['an alias (ts)', '```ts\nconst a: number = 1\n```', true],
    ['a lang- class in HTML', '<pre><code class="lang-go">func main() {}</code></pre>', true],
    ['the same code without an info word', '```\ndef f():\n    return 1\n```', false],
    ['an unknown language', '```klingon\ndef f():\n    return 1\n```', false],
    ['a no-highlight block', '<pre><code class="language-python no-highlight">def f(): pass</code></pre>', false],
    ['inline code', 'call `def f(): return 1` here', false],
  ])('highlights only code in pre with a registered language: %s', (_, md, highlighted) => {
    const c = show(md)
    expect(c.querySelectorAll('code span[class^="hljs-"]').length > 0).toBe(highlighted)
    if (highlighted) expect(c.querySelector('pre > code')?.classList[0]).toBe('hljs')
  })

  it('keeps grammars out that are not among the registered ones', () => {
    // Haskell is in the full highlight.js set, not in ours.
    expect(show('```haskell\nmain = putStrLn "x"\n```').querySelectorAll('span').length).toBe(0)
  })

  it.each([
    ['a markdown link', '[x](javascript:alert(1))', ''],
    ['an HTML link', '<a href="JavaScript:alert(1)">x</a>', ''],
    ['an entity-encoded scheme', '<a href="javascript&colon;alert(1)">x</a>', ''],
    ['a data URL', '[x](data:text/html,hi)', ''],
    ['a vbscript URL', '[x](vbscript:msgbox)', ''],
    ['an anchor', '[x](#intro)', '#intro'],
    ['a relative link', '[x](docs/a.md)', 'docs/a.md'],
    ['https in capitals', '[x](HTTPS://example.com/a)', 'HTTPS://example.com/a'],
    ['mailto', '[x](mailto:a@b.c)', 'mailto:a@b.c'],
    ['xmpp', '<a href="xmpp:a@b.c">x</a>', 'xmpp:a@b.c'],
    ['ircs', '[x](ircs://irc.example.org/room)', 'ircs://irc.example.org/room'],
  ])('filters link URLs: %s', (_, md, href) => {
    expect(show(md).querySelector('a')?.getAttribute('href')).toBe(href)
  })

  // Every click on a link is the app's: the page never loads anything itself.
  it.each([
    ['a fragment', '[x](#setup)', 'scroll'],
    ['a fragment with the prefix', '[x](#user-content-setup)', 'scroll'],
    ['an escaped fragment', '[x](#%D0%B2)', 'scroll в'],
    ['https', '[x](https://example.com/a?b=1)', 'open https://example.com/a?b=1'],
    ['https in capitals', '<a href="HTTPS://Example.com">x</a>', 'open https://example.com/'],
    ['relative', '[x](/)', 'nothing'],
    ['query', '[x](?x=1)', 'nothing'],
    ['another route', '<a href="auth/mac">x</a>', 'nothing'],
    ['http', '[x](http://example.com/)', 'nothing'],
    ['mailto', '[x](mailto:a@b.c)', 'nothing'],
    ['the app scheme', '<a href="kelvane://localhost/">x</a>', 'nothing'],
    ['an emptied URL', '[x](javascript:alert(1))', 'nothing'],
    ['an empty fragment', '[x](#)', 'nothing'],
  ])('a click on %s is handled by the app', (_, md, expected) => {
    vi.mocked(openUrl).mockClear()
    const scrolled: string[] = []
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.id)
    }
    const c = show(`# Setup\n\n## в\n\n${md}`)
    const link = c.querySelector('p a') as HTMLAnchorElement
    expect(fireEvent.click(link), 'default action cancelled').toBe(false)
    expect(fireEvent(link, new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1 }))).toBe(false)
    const [kind, arg = 'setup'] = expected.split(' ')
    expect(vi.mocked(openUrl).mock.calls).toEqual(kind === 'open' ? [[arg]] : [])
    expect(scrolled).toEqual(kind === 'scroll' ? ['user-content-' + arg] : [])
  })

  it('is CommonMark only: a pipe table stays a paragraph, a bare URL stays text', () => {
    const c = show('| a | b |\n|---|---|\n| 1 | 2 |\n\nsee https://example.com and ~~no~~')
    expect(c.querySelector('table')).toBeNull()
    expect(c.querySelector('p')?.textContent).toContain('| a | b |')
    expect(c.querySelector('a')).toBeNull()
    expect(c.querySelector('del')).toBeNull()
  })

  it('keeps ordinary formatting HTML as elements', () => {
    const c = show(
      '<details open><summary>More</summary>\n\nPress <kbd>Ctrl</kbd>, H<sub>2</sub>O, x<sup>2</sup><br>\n\n</details>\n\n' +
        '<table><tr><th>a</th></tr><tr><td colspan="2">1</td></tr></table>\n\n<img src="pic.png" alt="p">\n\n<hr>',
    )
    for (const sel of ['details[open] > summary', 'kbd', 'sub', 'sup', 'br', 'table th', 'td[colspan="2"]', 'img[src="pic.png"][alt="p"]', 'hr']) {
      expect(c.querySelector(sel), sel).not.toBeNull()
    }
  })
})

// Hostile answers (shared with the browser test): each must leave no script, handler, frame,
// style, form or non-listed scheme behind, whatever way it is written.

const urlAttributes = ['href', 'src', 'action', 'formaction', 'data', 'cite', 'xlink:href', 'poster', 'background', 'srcset']
const allowedScheme = /^(?:[^:/?#]*(?:[/?#]|$)|(?:https?|ircs?|mailto|xmpp):)/i

describe('hostile HTML', () => {
  it.each(Object.entries(hostileAnswers))('%s leaves nothing that can act', (_, md) => {
    const c = show(md)
    const all = [...c.querySelectorAll('*')]
    expect(c.querySelectorAll('script, iframe, frame, object, embed, form, input, button, meta, base, link, style, svg, math, template, noscript, textarea').length).toBe(0)
    for (const el of all) {
      for (const attr of el.getAttributeNames()) {
        expect(attr.startsWith('on'), `${el.tagName} ${attr}`).toBe(false)
        expect(attr, el.tagName).not.toBe('style')
        expect(attr, el.tagName).not.toBe('name')
        if (attr === 'id') expect(el.tagName).toMatch(/^H[1-6]$/)
        if (urlAttributes.includes(attr)) expect(el.getAttribute(attr) ?? '', `${el.tagName} ${attr}`).toMatch(allowedScheme)
      }
    }
  })
})
