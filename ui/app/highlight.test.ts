import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  EMPTY_STATE,
  KEYWORDS,
  highlightJson,
  highlightLine,
  type HighlightBlock,
  type HighlightState,
  type KeywordListName,
} from './highlight';
import { seededRandom } from '../testing/random';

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

const HERE = dirname(fileURLToPath(import.meta.url));

function escapeAll(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
}

// The four JSON passes exactly as regular expressions; safe where no line
// holds a long run of backslashes.
function reference(line: string): string {
  const escaped = escapeAll(line);
  if (escaped === '') return '&nbsp;';
  return escaped
    .replace(/(&quot;(?:\\.|[^&])*?&quot;)(\s*:)/g, '<span class="tok-key">$1</span>$2')
    .replace(/:(\s*)(&quot;(?:\\.|[^&])*?&quot;)/g, ':$1<span class="tok-string">$2</span>')
    .replace(/\b(true|false|null)\b/g, '<span class="tok-keyword">$1</span>')
    .replace(/(-?\b\d+(?:\.\d+)?\b)/g, '<span class="tok-number">$1</span>');
}

// The scanner as the rules read, step by step, without any of the
// shortcuts of the real one.
const REFERENCE_RULES: Record<string, [KeywordListName, string, boolean, boolean, boolean]> = {
  python: ['python', '#', false, true, false],
  ruby: ['ruby', '#', false, false, false],
  php: ['php', '//', true, false, false],
  javascript: ['javascript', '//', true, false, true],
  js: ['javascript', '//', true, false, true],
  typescript: ['typescript', '//', true, false, true],
  ts: ['typescript', '//', true, false, true],
  nodejs: ['typescript', '//', true, false, true],
  css: ['javascript', '', true, false, false],
  scss: ['javascript', '', true, false, false],
  sql: ['javascript', '--', true, false, false],
  bash: ['javascript', '#', false, false, false],
  yaml: ['javascript', '#', false, false, false],
};

function referenceLine(line: string, language: string, block: HighlightBlock | null): { html: string; block: HighlightBlock | null } {
  if (language === 'json') return { html: reference(line), block };
  const [list, lineComment, blockComments, tripleQuotes, templates] = REFERENCE_RULES[language] ?? ['javascript', '', false, false, false];
  const keywords = new Set(KEYWORDS[list]);
  const token = (cls: string, text: string): string => `<span class="${cls}">${escapeAll(text)}</span>`;
  /** Index after the closing `quote`, scanning from `from` with backslashes skipping a character, or -1. */
  const closing = (from: number, quote: string): number => {
    for (let j = from; j < line.length; j++) {
      if (line[j] === '\\') j++;
      else if (line[j] === quote) return j + 1;
    }
    return -1;
  };
  let html = '';
  let pos = 0;
  if (block) {
    const at = line.indexOf(block.close);
    if (at < 0) return { html: line === '' ? `<span class="${block.cls}">&nbsp;</span>` : token(block.cls, line), block };
    pos = at + block.close.length;
    html = token(block.cls, line.slice(0, pos));
  }
  while (pos < line.length) {
    const rest = line.slice(pos);
    const c = line[pos]!;
    if (lineComment !== '' && rest.startsWith(lineComment)) return { html: html + token('tok-comment', rest), block: null };
    if (blockComments && rest.startsWith('/*')) {
      const close = line.indexOf('*/', pos + 2);
      if (close < 0) return { html: html + token('tok-comment', rest), block: { close: '*/', cls: 'tok-comment' } };
      html += token('tok-comment', line.slice(pos, close + 2));
      pos = close + 2;
    } else if (tripleQuotes && (rest.startsWith('"""') || rest.startsWith("'''"))) {
      const three = rest.slice(0, 3);
      const close = line.indexOf(three, pos + 3);
      if (close < 0) return { html: html + token('tok-string', rest), block: { close: three, cls: 'tok-string' } };
      html += token('tok-string', line.slice(pos, close + 3));
      pos = close + 3;
    } else if (templates && c === '`') {
      const end = closing(pos + 1, '`');
      if (end < 0) return { html: html + token('tok-string', rest), block: { close: '`', cls: 'tok-string' } };
      html += token('tok-string', line.slice(pos, end));
      pos = end;
    } else if (c === '"' || c === "'") {
      const end = closing(pos + 1, c);
      const to = end < 0 ? line.length : end;
      html += token('tok-string', line.slice(pos, to));
      pos = to;
    } else if (/[0-9]/.test(c) && (pos === 0 || !/[A-Za-z0-9_]/.test(line[pos - 1]!))) {
      const number = c + /^[0-9a-fx_.]*/i.exec(line.slice(pos + 1))![0];
      html += token('tok-number', number);
      pos += number.length;
    } else if (/[A-Za-z_$@]/.test(c)) {
      const word = c + /^[A-Za-z0-9_$]*/.exec(line.slice(pos + 1))![0];
      if (keywords.has(word)) html += token('tok-keyword', word);
      else if (line[pos + word.length] === '(') html += token('tok-fn', word);
      else html += escapeAll(word);
      pos += word.length;
    } else {
      html += escapeAll(c);
      pos++;
    }
  }
  return { html: html === '' ? '&nbsp;' : html, block: null };
}

/** Colours the lines with both, carrying each one's state, and compares line by line. */
function expectSameAsReference(lines: readonly string[], language: string): void {
  let state: HighlightState = EMPTY_STATE;
  let block: HighlightBlock | null = null;
  for (const line of lines) {
    const r = highlightLine(line, language, state);
    const ref = referenceLine(line, language, block);
    expect(r.html, `${language}: ${JSON.stringify(line)}`).toBe(ref.html);
    expect(r.state.block ?? null, `${language}: ${JSON.stringify(line)}`).toEqual(ref.block);
    state = r.state;
    block = ref.block;
  }
}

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

  it('matches the regular-expression passes on generated lines', () => {
    const rand = seededRandom(7);
    const pieces = ['"', '"', '\\', '\\', ':', ' ', '\t', '&', '<', 'a', '1', '2.5', '-', 'true', ',', '\r', '\u2028', '\u00a0'];
    for (let i = 0; i < 30000; i++) {
      const line = randomLine(rand, pieces, 14);
      expect(highlightJson(line), JSON.stringify(line)).toBe(reference(line));
    }
  });

  // Lines without a backslash, as JSON files mostly have them, take a
  // one-pass road of their own; it must agree too, also where a string
  // value's quotes touch a key or an entity stands in a key or value.
  // Keys and strings with escapes, as JSON writers put them, read off the
  // line without the passes; a backslash must never let a string run into
  // a key's tags differently than the passes do.
  it('matches the regular-expression passes on generated lines with escapes', () => {
    const rand = seededRandom(23);
    const pieces = ['"', '\\"', '\\\\', '\\', '\\n', '\\u00e9', ': ', ':', ' ', 'a', '7', '1.5', '-', '"k": "', '", ',
      '"v"', 'null', ',', '{', '&', '<', '\r', '\u2028'];
    for (let i = 0; i < 30000; i++) {
      const line = randomLine(rand, pieces, 12);
      expect(highlightJson(line), JSON.stringify(line)).toBe(reference(line));
    }
  });

  it('matches the regular-expression passes on a real lock file', () => {
    const lock = readFileSync(join(HERE, '..', 'package-lock.json'), 'utf8');
    for (const line of lock.split('\n')) expect(highlightJson(line), JSON.stringify(line)).toBe(reference(line));
  });

  it('matches the regular-expression passes on generated plain lines', () => {
    const rand = seededRandom(11);
    const pieces = ['"', '"', '"', ':', ': ', ' ', '\t', 'a', 'x1', '1', '0.5', '2.', '-', '-3', '.', 'e5', '_', 'true',
      'false', 'null', 'nullx', ',', '{', '[', 'é', '\u00a0', '&', '<', '>=1', '&1'];
    for (let i = 0; i < 30000; i++) {
      const line = randomLine(rand, pieces, 16);
      expect(highlightJson(line), JSON.stringify(line)).toBe(reference(line));
    }
  });
});

describe('highlightLine against the rules read step by step', () => {
  const PIECES = [
    '"', "'", '`', '\\', '\\"', '/', '*', '/*', '*/', '#', '--', '//', '"""', "'''", '0x1F', '12', '3.14', '1e5', 'if', 'in',
    'def', 'self', 'foo', 'sort', '(', ')', '@dec', '$this', '$', ' ', '  ', '\t', '&', '<', '>', 'é', '中', '😀', ':',
    '_', '-', '.', 'true', 'x2', 'require_relative', 'readonly', 'keyof', '\r',
  ];

  it.each(ALL_LANGUAGES)('%s: generated lines, state carried', (language) => {
    const rand = seededRandom(language.length * 7919 + language.charCodeAt(0));
    const lines: string[] = [];
    for (let i = 0; i < 3000; i++) lines.push(randomLine(rand, PIECES, 14));
    expectSameAsReference(lines, language);
  });

  // Real code of this repository, coloured as each language with comments
  // and strings of its own.
  const sources = readdirSync(HERE)
    .filter((name) => name.endsWith('.ts'))
    .map((name) => readFileSync(join(HERE, name), 'utf8'));
  it.each(['typescript', 'python', 'php', 'ruby', 'css', 'sql', 'text'])('%s: the page sources', (language) => {
    for (const source of sources) expectSameAsReference(source.split('\n'), language);
  });
});

describe('properties over any input', () => {
  const PIECES = [
    '"', "'", '`', '\\', '/', '*', '/*', '*/', '#', '--', '//', '"""', "'''", '0x1F', '12', '3.14', '1e5', 'if',
    'def', 'foo', '(', ')', '@dec', '$this', '$', ' ', '  ', '\t', '&', '<', '>', '&amp;', 'é', '中', '😀', '\ud800',
    ':', '=', '_', '-', '.', 'true', 'x2', '\r', '\u2028',
  ];

  it('removing the tags and decoding the entities gives back every generated line', () => {
    const rand = seededRandom(42);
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
