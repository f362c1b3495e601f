import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';

const lines = (...l: string[]) => l.join('\n');

describe('renderMarkdown', () => {
  it.each([
    ['empty text', '', ''],
    ['blank and whitespace-only lines', lines('', '   ', '\t'), lines('', '', '')],
    // headings
    ['h2', '## Goal', '<h2>Goal</h2>'],
    ['h1 to h4', lines('# A', '## B', '### C', '#### D'), lines('<h1>A</h1>', '<h2>B</h2>', '<h3>C</h3>', '<h4>D</h4>')],
    ['five hashes', '##### Five', '<p>##### Five</p>'],
    ['hash without space', '#NoSpace', '<p>#NoSpace</p>'],
    ['heading with only a space', '# ', '<h1></h1>'],
    ['heading after indentation is text', '  # x', '<p>  # x</p>'],
    ['heading with inline runs', '## **Bold** `x`', '<h2><strong>Bold</strong> <code>x</code></h2>'],
    // paragraphs
    ['separate paragraphs', lines('line one', 'line two'), lines('<p>line one</p>', '<p>line two</p>')],
    ['carriage returns', 'a\r\nb\nc', lines('<p>a</p>', '<p>b</p>', '<p>c</p>')],
    // lists
    ['numbered then dash in one list', lines('1. one', '- two'), lines('<ul>', '<li>one</li>', '<li>two</li>', '</ul>')],
    [
      'blank line splits lists',
      lines('- a', '', '- b'),
      lines('<ul>', '<li>a</li>', '</ul>', '', '<ul>', '<li>b</li>', '</ul>'),
    ],
    ['indentation ignored', lines('* top', '    12. nested'), lines('<ul>', '<li>top</li>', '<li>nested</li>', '</ul>')],
    ['empty numbered item', lines('## Steps', '1. '), lines('<h2>Steps</h2>', '<ul>', '<li></li>', '</ul>')],
    ['not list items', lines('-no space', '1.5 is a number', '****'), lines('<p>-no space</p>', '<p>1.5 is a number</p>', '<p>****</p>')],
    ['heading closes a list', lines('- a', '# H', '- b'), lines('<ul>', '<li>a</li>', '</ul>', '<h1>H</h1>', '<ul>', '<li>b</li>', '</ul>')],
    ['paragraph closes a list', lines('- a', 'text'), lines('<ul>', '<li>a</li>', '</ul>', '<p>text</p>')],
    // fences
    [
      'closed fence keeps its lines raw',
      lines('```ts', '# not heading', '- not list **x**', '```'),
      lines('<pre><code>', '# not heading', '- not list **x**', '</code></pre>'),
    ],
    ['unclosed fence runs to the end', lines('text', '```', 'code'), lines('<p>text</p>', '<pre><code>', 'code', '</code></pre>')],
    [
      'fence does not close a list',
      lines('- a', '```', 'x', '```', '- b'),
      lines('<ul>', '<li>a</li>', '<pre><code>', 'x', '</code></pre>', '<li>b</li>', '</ul>'),
    ],
    [
      'at the end the list closes before the fence',
      lines('- a', '```', 'x'),
      lines('<ul>', '<li>a</li>', '<pre><code>', 'x', '</ul>', '</code></pre>'),
    ],
    // inline runs
    ['bold and code', 'a **b** and `c`', '<p>a <strong>b</strong> and <code>c</code></p>'],
    ['bold nested in code', '`**x**`', '<p><code><strong>x</strong></code></p>'],
    ['shortest bold run', '**a**b**', '<p><strong>a</strong>b**</p>'],
    ['bold needs a character inside', '**** x', '<p>**** x</p>'],
    ['empty code pair', '`` a `b`', '<p>`<code> a </code>b`</p>'],
    ['bold in a list item', '* a **b**', '<ul>\n<li>a <strong>b</strong></li>\n</ul>'],
    // escaping
    ['angle brackets and ampersands', '<script>alert(1)</script> &amp; "q"', '<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp; "q"</p>'],
    ['escaped inside fences', lines('```', '<b>&</b>', '```'), lines('<pre><code>', '&lt;b&gt;&amp;&lt;/b&gt;', '</code></pre>')],
    ['non-ASCII text', '## Überblick — 计划', '<h2>Überblick — 计划</h2>'],
  ])('%s', (_name, source, expected) => {
    expect(renderMarkdown(source)).toBe(expected);
  });

  // The inline runs exactly as regular expressions, checked on short lines.
  it('inline runs match the shortest-match patterns on generated lines', () => {
    let seed = 99;
    const rand = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return seed / 4294967296;
    };
    const pieces = ['*', '*', '**', '`', 'a', ' '];
    for (let i = 0; i < 20000; i++) {
      let s = 'x';
      const n = Math.floor(rand() * 12);
      for (let j = 0; j < n; j++) s += pieces[Math.floor(rand() * pieces.length)];
      const expected = s.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>').replace(/`([^`]+)`/g, '<code>$1</code>');
      expect(renderMarkdown(s), JSON.stringify(s)).toBe(`<p>${expected}</p>`);
    }
  });

  it.each([
    ['asterisks', '*'.repeat(100_000)],
    ['double asterisks with no close', '**' + 'a'.repeat(100_000)],
    ['spaced asterisks', '** '.repeat(40_000)],
    ['backticks', '`'.repeat(100_000)],
    ['hashes', '#'.repeat(100_000)],
    ['spaces then text', ' '.repeat(100_000) + 'x'],
    ['digits', '1'.repeat(100_000) + '.x'],
    ['list markers', '- '.repeat(50_000)],
    ['angle brackets', '<>&'.repeat(40_000)],
    ['many lines', '- a\n\n```\n'.repeat(30_000)],
  ])('long input of %s completes', (_name, source) => {
    expect(typeof renderMarkdown(source)).toBe('string');
  });
});
