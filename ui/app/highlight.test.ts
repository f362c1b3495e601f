import { describe, expect, it } from 'vitest';
import { EMPTY_STATE, KEYWORDS, highlightJson, highlightLine, type HighlightState } from './highlight';

const span = (cls: string) => (text: string) => `<span class="tok-${cls}">${text}</span>`;
const C = span('comment');
const S = span('string');
const K = span('keyword');
const N = span('number');
const F = span('fn');
const KEY = span('key');

/** Highlights consecutive lines of one file, carrying the state. */
function highlightLines(lines: readonly string[], language: string): { html: string[]; states: HighlightState[] } {
  let state: HighlightState = EMPTY_STATE;
  const out: string[] = [];
  const states: HighlightState[] = [];
  for (const line of lines) {
    const r = highlightLine(line, language, state);
    out.push(r.html);
    states.push(r.state);
    state = r.state;
  }
  return { html: out, states };
}

/** Tags removed and the four entities decoded: must give back the line. */
function plainText(markup: string): string {
  return markup
    .replace(/<[^>]*>/g, '')
    .replace(/&(lt|gt|quot|amp);/g, (_, e: string) => ({ lt: '<', gt: '>', quot: '"', amp: '&' })[e]!);
}

// Small seeded PRNG so generated cases are the same on every run.
function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
function randomLine(rand: () => number, pieces: readonly string[], maxPieces: number): string {
  let s = '';
  const count = Math.floor(rand() * (maxPieces + 1));
  for (let i = 0; i < count; i++) s += pieces[Math.floor(rand() * pieces.length)];
  return s;
}

const ALL_LANGUAGES = [
  'python', 'php', 'ruby', 'typescript', 'ts', 'javascript', 'js', 'nodejs', 'json', 'markdown', 'html',
  'twig', 'css', 'scss', 'yaml', 'sql', 'bash', 'text', 'unknown',
];

describe('keyword lists', () => {
  it.each([
    ['python', 38],
    ['php', 44],
    ['ruby', 36],
    ['javascript', 41],
    ['typescript', 54],
  ] as const)('%s has %i distinct words', (list, count) => {
    expect(KEYWORDS[list]).toHaveLength(count);
    expect(new Set(KEYWORDS[list]).size).toBe(count);
  });
});

describe('highlightLine: single lines', () => {
  it.each([
    // escaping, empty output, defaults
    ['', 'text', '&nbsp;'],
    ['a < b && c > d', 'text', 'a &lt; b &amp;&amp; c &gt; d'],
    ['x = "a<b"', 'javascript', 'x = ' + S('&quot;a&lt;b&quot;')],
    ['say "hi" & \'bye\'', 'python', 'say ' + S('&quot;hi&quot;') + ' &amp; ' + S("'bye'")],
    ['if x', 'no-such-language', K('if') + ' x'],
    // numbers
    ['0x1F', 'javascript', N('0x1F')],
    ['1_000', 'python', N('1_000')],
    ['3.14', 'javascript', N('3.14')],
    ['1e10', 'javascript', N('1e10')],
    ['12px', 'css', N('12') + 'px'],
    ['x2 = y_3 + 4', 'javascript', 'x2 = y_3 + ' + N('4')],
    ['-5', 'javascript', '-' + N('5')],
    ['a[0]', 'javascript', 'a[' + N('0') + ']'],
    // words, keywords and calls
    ['foo(1)', 'javascript', F('foo') + '(' + N('1') + ')'],
    ['foo (1)', 'javascript', 'foo (' + N('1') + ')'],
    ['if(x) return(y)', 'javascript', K('if') + '(x) ' + K('return') + '(y)'],
    ['If iff ifx', 'javascript', 'If iff ifx'],
    ['const v = this.get()', 'javascript', K('const') + ' v = ' + K('this') + '.' + K('get') + '()'],
    ['interface A { readonly b: keyof T }', 'typescript', K('interface') + ' A { ' + K('readonly') + ' b: ' + K('keyof') + ' T }'],
    ['interface A', 'javascript', 'interface A'],
    ['type T = X', 'nodejs', K('type') + ' T = X'],
    ['type T = X', 'ts', K('type') + ' T = X'],
    // comments and the strings that protect comment markers
    ['x = 1 // note "q"', 'javascript', 'x = ' + N('1') + ' ' + C('// note &quot;q&quot;')],
    ['u = "http://x" // real', 'javascript', 'u = ' + S('&quot;http://x&quot;') + ' ' + C('// real')],
    ["s = '#nope' # yes", 'python', 's = ' + S("'#nope'") + ' ' + C('# yes')],
    ['x /* c */ y', 'javascript', 'x ' + C('/* c */') + ' y'],
    ['/**/x', 'css', C('/**/') + 'x'],
    ['a = "un\\"closed', 'javascript', 'a = ' + S('&quot;un\\&quot;closed')],
    ['"a\\\\" + b', 'javascript', S('&quot;a\\\\&quot;') + ' + b'],
    ['x = `a\\`b` + 1', 'javascript', 'x = ' + S('`a\\`b`') + ' + ' + N('1')],
    ['x = `a` + 1', 'php', 'x = `a` + ' + N('1')],
    // python
    ['@dataclass(frozen=True)', 'python', F('@dataclass') + '(frozen=' + K('True') + ')'],
    ['@app.route("/")', 'python', '@app.' + F('route') + '(' + S('&quot;/&quot;') + ')'],
    ['print (x)', 'python', 'print (x)'],
    ['def f(self):', 'python', K('def') + ' ' + F('f') + '(' + K('self') + '):'],
    ['x = """one""" + \'\'\'two\'\'\'', 'python', 'x = ' + S('&quot;&quot;&quot;one&quot;&quot;&quot;') + ' + ' + S("'''two'''")],
    ['x = ""', 'python', 'x = ' + S('&quot;&quot;')],
    // php
    ['$this->name = $name;', 'php', K('$this') + '-&gt;name = $name;'],
    ['# return x', 'php', '# ' + K('return') + ' x'],
    ['echo "<b>"; // done', 'php', K('echo') + ' ' + S('&quot;&lt;b&gt;&quot;') + '; ' + C('// done')],
    ['$this', 'javascript', '$this'],
    // ruby
    ['require_relative "x" # c', 'ruby', K('require_relative') + ' ' + S('&quot;x&quot;') + ' ' + C('# c')],
    ['puts(x) // y', 'ruby', F('puts') + '(x) // y'],
    // sql: "--" comments, javascript words
    ['SELECT * FROM t WHERE a in (1) -- note', 'sql', 'SELECT * FROM t WHERE a ' + K('in') + ' (' + N('1') + ') ' + C('-- note')],
    ['select case when', 'sql', 'select ' + K('case') + ' when'],
    ['/* a */ x', 'sql', C('/* a */') + ' x'],
    // css, bash, yaml
    ['.a { color: #fff; } // x', 'css', '.a { color: #fff; } // x'],
    ['echo $HOME # c', 'bash', 'echo $HOME ' + C('# c')],
    ['key: "v" # c', 'yaml', 'key: ' + S('&quot;v&quot;') + ' ' + C('# c')],
    // prose: javascript words coloured, apostrophes open strings
    ['Return it if true', 'text', 'Return it ' + K('if') + ' ' + K('true')],
    ["Don't do this", 'markdown', 'Don' + S("'t do this")],
    ['# Title // x', 'markdown', '# Title // x'],
    ['<div class="a">', 'html', '&lt;div ' + K('class') + '=' + S('&quot;a&quot;') + '&gt;'],
    // characters outside ASCII: never part of a word or number, written unchanged
    ['café = 1', 'python', 'café = ' + N('1')],
    ['é1', 'javascript', 'é' + N('1')],
    ['naïve(x)', 'javascript', 'naï' + F('ve') + '(x)'],
    ['s = "中文" // 注释 😀', 'javascript', 's = ' + S('&quot;中文&quot;') + ' ' + C('// 注释 😀')],
  ])('%j in %s', (line, language, expected) => {
    const r = highlightLine(line, language);
    expect(r.html).toBe(expected);
    expect(r.state.block ?? null).toBeNull();
  });

  it('defaults to text with an empty state', () => {
    const r = highlightLine('if x');
    expect(r.html).toBe(K('if') + ' x');
    expect(r.state.block ?? null).toBeNull();
  });
});

describe('highlightLine: constructs over several lines', () => {
  it.each([
    {
      name: 'python docstring closing three lines later',
      language: 'python',
      lines: ['def f():', '    """Doc', '', '    more # not a comment', '    end""" + x """ again', 'y'],
      expected: [
        K('def') + ' ' + F('f') + '():',
        '    ' + S('&quot;&quot;&quot;Doc'),
        S('&nbsp;'),
        S('    more # not a comment'),
        S('    end&quot;&quot;&quot;') + ' + x ' + S('&quot;&quot;&quot; again'),
        S('y'),
      ],
      open: [false, true, true, true, true, true],
    },
    {
      name: "single-quoted docstring ignores the other triple",
      language: 'python',
      lines: ["'''a", 'b """ c', "d''' e"],
      expected: [S("'''a"), S('b &quot;&quot;&quot; c'), S("d'''") + ' e'],
      open: [true, true, false],
    },
    {
      name: 'block comment closed on the next line with code after',
      language: 'javascript',
      lines: ['a /* one', 'two */ b()', 'c'],
      expected: ['a ' + C('/* one'), C('two */') + ' ' + F('b') + '()', 'c'],
      open: [true, false, false],
    },
    {
      name: 'the closing search starts after the opener',
      language: 'javascript',
      lines: ['a /*/ b', 'c */ d'],
      expected: ['a ' + C('/*/ b'), C('c */') + ' d'],
      open: [true, false],
    },
    {
      name: 'four double quotes open a docstring',
      language: 'python',
      lines: ['x = """"', 'y"""'],
      expected: ['x = ' + S('&quot;&quot;&quot;&quot;'), S('y&quot;&quot;&quot;')],
      open: [true, false],
    },
    {
      name: 'empty line inside a block comment',
      language: 'php',
      lines: ['/*', '', ' * # x', '*/'],
      expected: [C('/*'), C('&nbsp;'), C(' * # x'), C('*/')],
      open: [true, true, true, false],
    },
    {
      name: 'line that closes a comment and opens another',
      language: 'css',
      lines: ['/* a', 'b */ x /* c', 'd */'],
      expected: [C('/* a'), C('b */') + ' x ' + C('/* c'), C('d */')],
      open: [true, true, false],
    },
    {
      name: 'template string continued; a backslash does not protect the closing backtick',
      language: 'typescript',
      lines: ['const s = `a ${b}', 'c \\` d` + e', 'f`;'],
      expected: [K('const') + ' s = ' + S('`a ${b}'), S('c \\`') + ' d' + S('` + e'), S('f`') + ';'],
      open: [true, true, false],
    },
    {
      name: 'unclosed quoted strings never carry over',
      language: 'javascript',
      lines: ['x = "open', 'y'],
      expected: ['x = ' + S('&quot;open'), 'y'],
      open: [false, false],
    },
    {
      name: 'a backtick in php is plain and carries nothing',
      language: 'php',
      lines: ['`ls', 'x'],
      expected: ['`ls', 'x'],
      open: [false, false],
    },
  ])('$name', ({ language, lines, expected, open }) => {
    const r = highlightLines(lines, language);
    expect(r.html).toEqual(expected);
    expect(r.states.map((s) => s.block != null)).toEqual(open);
  });

  it('carries the block that is open, with its close text and class', () => {
    expect(highlightLine('/* x', 'js').state.block).toEqual({ close: '*/', cls: 'tok-comment' });
    expect(highlightLine('"""x', 'python').state.block).toEqual({ close: '"""', cls: 'tok-string' });
    expect(highlightLine("'''x", 'python').state.block).toEqual({ close: "'''", cls: 'tok-string' });
    expect(highlightLine('`x', 'nodejs').state.block).toEqual({ close: '`', cls: 'tok-string' });
  });
});

describe('highlightLine: state records', () => {
  it('hands out frozen records and never changes the one passed in', () => {
    const opened = highlightLine('/* open', 'javascript').state;
    expect(Object.isFrozen(opened)).toBe(true);
    expect(Object.isFrozen(opened.block)).toBe(true);
    expect(Object.isFrozen(EMPTY_STATE)).toBe(true);

    const mine: HighlightState = { block: { close: '*/', cls: 'tok-comment' } };
    const before = JSON.stringify(mine);
    const closed = highlightLine('end */ x', 'javascript', mine);
    expect(JSON.stringify(mine)).toBe(before);
    expect(closed.state).not.toBe(mine);
    expect(closed.state.block ?? null).toBeNull();
    // still open: the same record comes back
    expect(highlightLine('still inside', 'javascript', mine).state).toBe(mine);
    // the same state can be reused for another line with the same result
    expect(highlightLine('end */ x', 'javascript', mine).html).toBe(closed.html);
  });

  it('returns the incoming state for json lines', () => {
    const open = highlightLine('/* x', 'javascript').state;
    const r = highlightLine('{"a": 1}', 'json', open);
    expect(r.state).toBe(open);
    expect(r.html).toBe('{' + KEY('&quot;a&quot;') + ': ' + N('1') + '}');
  });

  it('ignores a malformed carried block instead of failing', () => {
    const bad = [
      { block: { close: '', cls: 'tok-comment' } },
      { block: { close: '*/', cls: 'x" onclick="y' } },
    ] as unknown as HighlightState[];
    for (const state of bad) {
      const r = highlightLine('a */ b', 'javascript', state);
      expect(r.html).toBe('a */ b');
      expect(r.state.block ?? null).toBeNull();
    }
  });
});

describe('highlightJson', () => {
  it.each([
    ['', '&nbsp;'],
    [
      '{"name": "glimra", "n": 12, "ok": true, "x": null}',
      '{' + KEY('&quot;name&quot;') + ': ' + S('&quot;glimra&quot;') + ', ' + KEY('&quot;n&quot;') + ': ' + N('12') + ', ' +
        KEY('&quot;ok&quot;') + ': ' + K('true') + ', ' + KEY('&quot;x&quot;') + ': ' + K('null') + '}',
    ],
    ['  "k":"v",', '  ' + KEY('&quot;k&quot;') + ':' + S('&quot;v&quot;') + ','],
    ['"k" \t: [false]', KEY('&quot;k&quot;') + ' \t: [' + K('false') + ']'],
    // whole words inside keys and values get nested spans
    [
      '{"item 2": "size 10 true"}',
      '{' + KEY('&quot;item ' + N('2') + '&quot;') + ': ' + S('&quot;size ' + N('10') + ' ' + K('true') + '&quot;') + '}',
    ],
    // escaped quotes are taken into a string
    ['"say": "a \\"b\\" c"', KEY('&quot;say&quot;') + ': ' + S('&quot;a \\&quot;b\\&quot; c&quot;')],
    // ampersands and angle brackets become entities, so those strings stay uncoloured
    ['{"a&b": 1}', '{&quot;a&amp;b&quot;: ' + N('1') + '}'],
    ['"k": "<b>"', KEY('&quot;k&quot;') + ': &quot;&lt;b&gt;&quot;'],
    // only the digits before the point, with the sign, in a number with an exponent
    ['[-1.5e3, 2.25, -7, 1e10]', '[' + N('-1') + '.5e3, ' + N('2.25') + ', ' + N('-7') + ', 1e10]'],
    ['["x", "y"]', '[&quot;x&quot;, &quot;y&quot;]'],
    ['"ü": "ß"', KEY('&quot;ü&quot;') + ': ' + S('&quot;ß&quot;')],
  ])('%j', (line, expected) => {
    expect(highlightJson(line)).toBe(expected);
  });

  // The four passes exactly as regular expressions; safe here because the
  // generated lines are short.
  function reference(line: string): string {
    const escaped = line.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
    if (escaped === '') return '&nbsp;';
    return escaped
      .replace(/(&quot;(?:\\.|[^&])*?&quot;)(\s*:)/g, '<span class="tok-key">$1</span>$2')
      .replace(/:(\s*)(&quot;(?:\\.|[^&])*?&quot;)/g, ':$1<span class="tok-string">$2</span>')
      .replace(/\b(true|false|null)\b/g, '<span class="tok-keyword">$1</span>')
      .replace(/(-?\b\d+(?:\.\d+)?\b)/g, '<span class="tok-number">$1</span>');
  }

  it('matches the regular-expression passes on generated lines', () => {
    const rand = mulberry32(7);
    const pieces = ['"', '"', '\\', '\\', ':', ' ', '\t', '&', '<', 'a', '1', '2.5', '-', 'true', ',', '\r', '\u2028', '\u00a0'];
    for (let i = 0; i < 30000; i++) {
      const line = randomLine(rand, pieces, 14);
      expect(highlightJson(line), JSON.stringify(line)).toBe(reference(line));
    }
  });

  // Lines without a backslash, as JSON files mostly have them, take a
  // one-pass road of their own; it must agree too, also where a string
  // value's quotes touch a key or an entity stands in a key or value.
  it('matches the regular-expression passes on generated plain lines', () => {
    const rand = mulberry32(11);
    const pieces = ['"', '"', '"', ':', ': ', ' ', '\t', 'a', 'x1', '1', '0.5', '2.', '-', '-3', '.', 'e5', '_', 'true',
      'false', 'null', 'nullx', ',', '{', '[', 'é', '\u00a0', '&', '<', '>=1', '&1'];
    for (let i = 0; i < 30000; i++) {
      const line = randomLine(rand, pieces, 16);
      expect(highlightJson(line), JSON.stringify(line)).toBe(reference(line));
    }
  });
});

describe('properties over any input', () => {
  const PIECES = [
    '"', "'", '`', '\\', '/', '*', '/*', '*/', '#', '--', '//', '"""', "'''", '0x1F', '12', '3.14', '1e5', 'if',
    'def', 'foo', '(', ')', '@dec', '$this', '$', ' ', '  ', '\t', '&', '<', '>', '&amp;', 'é', '中', '😀', '\ud800',
    ':', '=', '_', '-', '.', 'true', 'x2', '\r', '\u2028',
  ];

  it('removing the tags and decoding the entities gives back every generated line', () => {
    const rand = mulberry32(42);
    for (const language of ALL_LANGUAGES) {
      let state: HighlightState = EMPTY_STATE;
      for (let i = 0; i < 1500; i++) {
        const line = randomLine(rand, PIECES, 16);
        const r = highlightLine(line, language, state);
        if (line === '') expect(r.html).toMatch(/^(&nbsp;|<span class="tok-(comment|string)">&nbsp;<\/span>)$/);
        else expect(plainText(r.html), `${language}: ${JSON.stringify(line)}`).toBe(line);
        if (language !== 'json') {
          // flat, well-formed spans of the known classes
          expect(r.html).toMatch(/^(?:[^<>]|<span class="tok-(?:comment|string|keyword|number|fn)">[^<>]*<\/span>)*$/);
        }
        if (r.state.block) expect(Object.isFrozen(r.state) || r.state === state).toBe(true);
        state = r.state;
      }
    }
  });

  const snippets: Record<string, string> = {
    python: [
      '@app.route("/users/<int:id>", methods=["GET"])',
      'async def show(id: int) -> dict:',
      '    """Return one user.',
      '',
      '    Raises 404 when missing.',
      '    """',
      "    user = await db.get(User, id)  # may be None",
      "    if user is None: raise NotFound(f'user {id}')",
      '    return {"id": 0x1F, "n": 1_000, "r": 3.14e-2}',
    ].join('\n'),
    php: [
      '<?php',
      'namespace App\\Http;',
      '/** Controller for users',
      ' * @param int $id */',
      'final class UserController extends Controller {',
      '    public function show(int $id): array { # hash',
      '        return $this->repo->find($id) ?? ["error" => "none & gone"];',
      '    }',
      '}',
    ].join('\n'),
    ruby: [
      "require_relative 'app'",
      'class User < ApplicationRecord',
      '  attr_reader :name # the name',
      '  def greet(other) = "Hi #{other.name}, it\'s me"',
      'end',
    ].join('\n'),
    typescript: [
      'import { signal } from "./signals";',
      'export const total = (xs: readonly number[]): number =>',
      '  xs.reduce((a, b) => a + b, 0); /* sum',
      '  over all */ const t = `line ${1 + 2}',
      '  and more \\` as const;',
      'if (a < b && c > d) console.log("<ok>");',
    ].join('\n'),
    css: ['.btn:hover > span { margin: 0 12px; color: #1f2937; } /* hover', ' state */ a[href^="http"] {}'].join('\n'),
    sql: ["SELECT id, name FROM users WHERE name LIKE '%a%' -- filter", '/* multi', 'line */ ORDER BY 2 DESC;'].join('\n'),
    bash: ['#!/usr/bin/env bash', 'for f in *.md; do echo "$f" # each; done', "grep -q 'x' && exit 1"].join('\n'),
    yaml: ['name: "glimra" # app', "list: ['a', 'b']", 'port: 7145'].join('\n'),
    markdown: ["# Plan", "Don't touch `x` & keep <b>bold</b>", '- step 1. do it'].join('\n'),
    json: ['{', '  "name": "glimra & co",', '  "tags": ["a", "b\\"c"],', '  "n": -1.5e3, "ok": true', '}'].join('\n'),
  };

  it.each(Object.entries(snippets))('real %s source round-trips', (language, source) => {
    let state: HighlightState = EMPTY_STATE;
    for (const line of source.split('\n')) {
      const r = highlightLine(line, language, state);
      if (line !== '') expect(plainText(r.html)).toBe(line);
      state = r.state;
    }
    expect(state.block ?? null).toBeNull();
  });

  const long = 100_000;
  const adversarial: [string, string][] = [
    ['quotes', '"'.repeat(long)],
    ['apostrophes', "'".repeat(long)],
    ['backslashes', '\\'.repeat(long)],
    ['quote then backslashes', '"' + '\\'.repeat(long) + '"x'],
    ['escaped quotes', '"\\'.repeat(long / 2)],
    ['key-like runs', '"a\\":'.repeat(long / 5)],
    ['colons and quotes', ': "'.repeat(long / 3)],
    ['asterisks', '*'.repeat(long)],
    ['backticks', '`'.repeat(long)],
    ['comment openers', '/*'.repeat(long / 2)],
    ['triple quotes', '"""'.repeat(long / 3) + '"'],
    ['digits', '1'.repeat(long) + 'x'],
    ['minus and digits', '-1'.repeat(long / 2)],
    ['spaces', ' '.repeat(long) + ':'],
    ['words', 'true '.repeat(long / 5)],
    ['ampersands', '&'.repeat(long)],
  ];

  it.each(adversarial)('long line of %s completes in every language', (_name, line) => {
    for (const language of ALL_LANGUAGES) {
      const r = highlightLine(line, language);
      expect(plainText(r.html)).toBe(line);
    }
    // and when it continues an open block
    const open = highlightLine('/*', 'javascript').state;
    expect(plainText(highlightLine(line, 'javascript', open).html)).toBe(line);
  });
});
