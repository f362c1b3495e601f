// Line-at-a-time syntax colouring for the code view. Pure functions: the only
// thing carried between lines is the small frozen state record the caller
// passes back in.

import { isSpace } from './text';

export type TokenClass = 'tok-comment' | 'tok-string' | 'tok-keyword' | 'tok-number' | 'tok-fn' | 'tok-key';

/** A construct left open at the end of a line: block comment, triple-quoted or template string. */
export interface HighlightBlock {
  /** The text that ends the construct. */
  readonly close: string;
  readonly cls: 'tok-comment' | 'tok-string';
}

export interface HighlightState {
  readonly block?: HighlightBlock | null;
}

export interface HighlightResult {
  readonly html: string;
  readonly state: HighlightState;
}

export type KeywordListName = 'python' | 'php' | 'ruby' | 'javascript' | 'typescript';

function words(text: string): readonly string[] {
  return Object.freeze(text.split(/\s+/));
}

export const KEYWORDS: Readonly<Record<KeywordListName, readonly string[]>> = Object.freeze({
  python: words(
    'def class return if elif else for while import from as with try except finally raise yield lambda global nonlocal pass break continue in is not and or None True False async await self assert del match case',
  ),
  php: words(
    'function class public private protected static return if else elseif for foreach while do switch case break continue new echo print try catch finally throw namespace use extends implements interface trait abstract final const var global instanceof as fn match null true false $this',
  ),
  ruby: words(
    'def class module return if elsif else unless case when then for while do begin rescue ensure raise yield lambda proc nil true false self require require_relative attr_accessor attr_reader attr_writer end new and or not in',
  ),
  javascript: words(
    'function class return if else for while do switch case break continue new const let var import export from default extends async await yield try catch finally throw typeof instanceof in of null undefined true false this super static get set',
  ),
  typescript: words(
    'function class return if else for while do switch case break continue new const let var import export from default extends implements interface type enum async await yield try catch finally throw typeof instanceof in of null undefined true false this super static get set public private protected readonly abstract as keyof namespace declare',
  ),
});

/** The state for the first line of a file. */
export const EMPTY_STATE: HighlightState = Object.freeze({ block: null });

// Open-block states are shared constants, so a record handed out is never changed.
function blockState(close: string, cls: HighlightBlock['cls']): HighlightState {
  return Object.freeze({ block: Object.freeze({ close, cls }) });
}
const IN_BLOCK_COMMENT = blockState('*/', 'tok-comment');
const IN_TRIPLE_DOUBLE = blockState('"""', 'tok-string');
const IN_TRIPLE_SINGLE = blockState("'''", 'tok-string');
const IN_TEMPLATE = blockState('`', 'tok-string');

interface LanguageRules {
  readonly keywords: ReadonlySet<string>;
  readonly longestKeyword: number;
  /** Empty when the language has no line comments. */
  readonly lineComment: string;
  readonly blockComments: boolean;
  readonly tripleQuotes: boolean;
  readonly templateStrings: boolean;
}

function rules(
  list: KeywordListName,
  lineComment: string,
  blockComments: boolean,
  tripleQuotes: boolean,
  templateStrings: boolean,
): LanguageRules {
  const keywords = new Set(KEYWORDS[list]);
  let longestKeyword = 0;
  for (const w of keywords) longestKeyword = Math.max(longestKeyword, w.length);
  return { keywords, longestKeyword, lineComment, blockComments, tripleQuotes, templateStrings };
}

const JS_RULES = rules('javascript', '//', true, false, true);
const TS_RULES = rules('typescript', '//', true, false, true);
const CSS_RULES = rules('javascript', '', true, false, false);
const HASH_RULES = rules('javascript', '#', false, false, false);
const DEFAULT_RULES = rules('javascript', '', false, false, false);

const LANGUAGES: ReadonlyMap<string, LanguageRules> = new Map([
  ['python', rules('python', '#', false, true, false)],
  ['ruby', rules('ruby', '#', false, false, false)],
  ['php', rules('php', '//', true, false, false)],
  ['javascript', JS_RULES],
  ['js', JS_RULES],
  ['typescript', TS_RULES],
  ['ts', TS_RULES],
  ['nodejs', TS_RULES],
  ['css', CSS_RULES],
  ['scss', CSS_RULES],
  ['sql', rules('javascript', '--', true, false, false)],
  ['bash', HASH_RULES],
  ['yaml', HASH_RULES],
]);

// Character classes of the ASCII range, looked up by char code.
const DIGIT = 1;
const WORD_START = 2; // A-Z a-z _ $ @
const WORD_PART = 4; // A-Z a-z 0-9 _ $
const NUMBER_PART = 8; // 0-9 a-f A-F x X _ .
const IDENT = 16; // A-Z a-z 0-9 _ : a digit after one of these is not a number
const CHAR_CLASS = new Uint8Array(128);
for (let c = 0; c < 128; c++) {
  const ch = String.fromCharCode(c);
  let f = 0;
  if (/[0-9]/.test(ch)) f |= DIGIT;
  if (/[A-Za-z_$@]/.test(ch)) f |= WORD_START;
  if (/[A-Za-z0-9_$]/.test(ch)) f |= WORD_PART;
  if (/[0-9a-fx_.]/i.test(ch)) f |= NUMBER_PART;
  if (/[A-Za-z0-9_]/.test(ch)) f |= IDENT;
  CHAR_CLASS[c] = f;
}
function has(c: number, flag: number): boolean {
  return c < 128 && (CHAR_CLASS[c]! & flag) !== 0;
}

const AMP = 38;
const LT = 60;
const GT = 62;
const QUOTE = 34;
const APOS = 39;
const BACKSLASH = 92;
const BACKTICK = 96;
const SLASH = 47;
const STAR = 42;
const OPEN_PAREN = 40;

const ESCAPE: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
// Finds the next character to escape; the expression skips the others faster
// than a loop over the characters. A line is escaped range by range from left
// to right, so the last find is remembered: every character is searched once.
// (Module state, reset for each line; the highlighter is not re-entrant.)
const TO_ESCAPE_RE = /[&<>"]/g;
let escFrom = 0;
let escNext = -1; // the next character to escape at or after escFrom; -1: none; -2: not searched

/** Every line starts here: `escapeRange` then works on that line only, left to right. */
function startEscapes(): void {
  escFrom = 0;
  escNext = -2;
}

function nextToEscape(s: string, from: number): number {
  if (escNext === -2 || from < escFrom || (escNext >= 0 && from > escNext)) {
    const re = TO_ESCAPE_RE;
    re.lastIndex = from;
    escNext = re.exec(s)?.index ?? -1;
  }
  escFrom = from;
  return escNext;
}

/** Escapes `s[from, to)` for markup: &, <, > and the double quote. */
function escapeRange(s: string, from: number, to: number): string {
  let at = nextToEscape(s, from);
  if (at < 0 || at >= to) return s.slice(from, to);
  let out = '';
  let last = from;
  while (at >= 0 && at < to) {
    out += s.slice(last, at) + ESCAPE[s.charAt(at)]!;
    last = at + 1;
    at = nextToEscape(s, last);
  }
  return out + s.slice(last, to);
}

const SPAN_OPEN: Readonly<Record<TokenClass, string>> = {
  'tok-comment': '<span class="tok-comment">',
  'tok-string': '<span class="tok-string">',
  'tok-keyword': '<span class="tok-keyword">',
  'tok-number': '<span class="tok-number">',
  'tok-fn': '<span class="tok-fn">',
  'tok-key': '<span class="tok-key">',
};
const SPAN_CLOSE = '</span>';

function isCarriedBlock(block: HighlightBlock | null | undefined): block is HighlightBlock {
  return (
    block != null &&
    typeof block.close === 'string' &&
    block.close !== '' &&
    (block.cls === 'tok-comment' || block.cls === 'tok-string')
  );
}

/** End of a quoted run opened at `open`: the index after the closing `quote`, or -1 if the line ends first. */
function quotedEnd(line: string, open: number, quote: number): number {
  const n = line.length;
  let j = open + 1;
  while (j < n) {
    const c = line.charCodeAt(j);
    if (c === BACKSLASH) j += 2;
    else if (c === quote) return j + 1;
    else j++;
  }
  return -1;
}

/**
 * Colours one line. `state` is the record returned for the previous line of
 * the same file (empty for the first line); the returned `state` goes to the next.
 */
export function highlightLine(
  line: string,
  language: string = 'text',
  state: HighlightState = EMPTY_STATE,
): HighlightResult {
  if (typeof line !== 'string') line = line == null ? '' : String(line);
  if (language === 'json') return { html: highlightJson(line), state: state ?? EMPTY_STATE };
  startEscapes();

  const lang = LANGUAGES.get(language) ?? DEFAULT_RULES;
  const n = line.length;
  let html = '';
  let pos = 0;
  let out: HighlightState = state != null && state.block == null ? state : EMPTY_STATE;

  const carried = state?.block;
  if (isCarriedBlock(carried)) {
    const at = line.indexOf(carried.close);
    const open = SPAN_OPEN[carried.cls];
    if (at < 0) return { html: open + (n === 0 ? '&nbsp;' : escapeRange(line, 0, n)) + SPAN_CLOSE, state };
    pos = at + carried.close.length;
    html = open + escapeRange(line, 0, pos) + SPAN_CLOSE;
  }

  // Plain text (including plain words) collects in [plain, pos) and is written
  // escaped in one slice before the next token.
  let plain = pos;
  const lc = lang.lineComment;
  const lc0 = lc === '' ? -1 : lc.charCodeAt(0);

  while (pos < n) {
    const c = line.charCodeAt(pos);
    let cls: TokenClass;
    let end = pos;

    if (c === lc0 && line.startsWith(lc, pos)) {
      cls = 'tok-comment';
      end = n;
    } else if (lang.blockComments && c === SLASH && line.charCodeAt(pos + 1) === STAR) {
      const close = line.indexOf('*/', pos + 2);
      cls = 'tok-comment';
      if (close < 0) {
        end = n;
        out = IN_BLOCK_COMMENT;
      } else end = close + 2;
    } else if (
      lang.tripleQuotes &&
      (c === QUOTE || c === APOS) &&
      line.charCodeAt(pos + 1) === c &&
      line.charCodeAt(pos + 2) === c
    ) {
      const close = line.indexOf(c === QUOTE ? '"""' : "'''", pos + 3);
      cls = 'tok-string';
      if (close < 0) {
        end = n;
        out = c === QUOTE ? IN_TRIPLE_DOUBLE : IN_TRIPLE_SINGLE;
      } else end = close + 3;
    } else if (lang.templateStrings && c === BACKTICK) {
      const close = quotedEnd(line, pos, BACKTICK);
      cls = 'tok-string';
      if (close < 0) {
        end = n;
        out = IN_TEMPLATE;
      } else end = close;
    } else if (c === QUOTE || c === APOS) {
      const close = quotedEnd(line, pos, c);
      cls = 'tok-string';
      end = close < 0 ? n : close;
    } else if (has(c, DIGIT) && (pos === 0 || !has(line.charCodeAt(pos - 1), IDENT))) {
      end = pos + 1;
      while (end < n && has(line.charCodeAt(end), NUMBER_PART)) end++;
      cls = 'tok-number';
    } else if (has(c, WORD_START)) {
      end = pos + 1;
      while (end < n && has(line.charCodeAt(end), WORD_PART)) end++;
      if (end - pos <= lang.longestKeyword && lang.keywords.has(line.slice(pos, end))) cls = 'tok-keyword';
      else if (line.charCodeAt(end) === OPEN_PAREN) cls = 'tok-fn';
      else {
        pos = end;
        continue;
      }
    } else {
      pos++;
      continue;
    }

    if (plain < pos) html += escapeRange(line, plain, pos);
    // Numbers and words hold no character that needs escaping.
    const safe = cls === 'tok-number' || cls === 'tok-keyword' || cls === 'tok-fn';
    html += SPAN_OPEN[cls] + (safe ? line.slice(pos, end) : escapeRange(line, pos, end)) + SPAN_CLOSE;
    pos = plain = end;
  }
  if (plain < n) html += escapeRange(line, plain, n);
  return { html: html === '' ? '&nbsp;' : html, state: out };
}

// ---------------------------------------------------------------------------
// JSON: stateless. The line is escaped, then keys, string values, literals and
// numbers are wrapped in that order, each pass working on the previous pass's
// markup, so later spans nest inside earlier ones.
//
// Keys and string values are defined by the patterns
//   (&quot;(?:\\.|[^&])*?&quot;)(\s*:)     and     :(\s*)(&quot;(?:\\.|[^&])*?&quot;)
// Run as regular expressions these backtrack exponentially on a run of
// backslashes (both alternatives take a backslash) and quadratically on
// escaped quotes, so the two passes below compute the same matches with a
// right-to-left table instead.

const LITERAL_RE = /\b(true|false|null)\b/g;
const NUMBER_RE = /(-?\b\d+(?:\.\d+)?\b)/g;
const QUOT = '&quot;';


function isLineTerminator(c: number): boolean {
  return c === 10 || c === 13 || c === 0x2028 || c === 0x2029;
}

/**
 * Where the lazy body `(?:\\.|[^&])*?` begun at r stops, for every r: the
 * index of the closing `&quot;` the regular expression settles on (trying
 * "stop here", then `\\.`, then `[^&]`, depth first), or -1. With
 * `needColon`, a closing quote counts only when `\s*:` follows it.
 */
function bodyCloseTable(s: string, needColon: boolean): Int32Array {
  const n = s.length;
  const close = new Int32Array(n + 1).fill(-1);
  // colonEnd[i]: end of `\s*:` matched at i, or -1.
  const colonEnd = needColon ? new Int32Array(n + 1).fill(-1) : null;
  for (let r = n - 1; r >= 0; r--) {
    const c = s.charCodeAt(r);
    if (colonEnd) colonEnd[r] = isSpace(c) ? colonEnd[r + 1]! : c === 58 ? r + 1 : -1;
    if (c === AMP) close[r] = s.startsWith(QUOT, r) && (!colonEnd || colonEnd[r + 6]! >= 0) ? r : -1;
    else if (c === BACKSLASH && r + 1 < n && !isLineTerminator(s.charCodeAt(r + 1))) {
      const skip = close[r + 2]!;
      close[r] = skip >= 0 ? skip : close[r + 1]!;
    } else close[r] = close[r + 1]!;
  }
  return close;
}

function colonEndAt(s: string, i: number): number {
  while (i < s.length && isSpace(s.charCodeAt(i))) i++;
  return s.charCodeAt(i) === 58 ? i + 1 : -1;
}

/**
 * `bodyCloseTable` as a lookup. Without a backslash the body simply runs to
 * the next "&", so the table is only built for lines that have one.
 */
function bodyCloser(s: string, needColon: boolean): (r: number) => number {
  if (s.includes('\\')) {
    const table = bodyCloseTable(s, needColon);
    return (r) => table[r]!;
  }
  return (r) => {
    const a = s.indexOf('&', r);
    return a >= 0 && s.startsWith(QUOT, a) && (!needColon || colonEndAt(s, a + 6) >= 0) ? a : -1;
  };
}

function wrapKeys(s: string): string {
  const closeFrom = bodyCloser(s, true);
  let out = '';
  let last = 0;
  let p = s.indexOf(QUOT);
  while (p >= 0) {
    const r = closeFrom(p + 6);
    if (r >= 0) {
      const keyEnd = r + 6;
      const end = colonEndAt(s, keyEnd);
      out += s.slice(last, p) + SPAN_OPEN['tok-key'] + s.slice(p, keyEnd) + SPAN_CLOSE + s.slice(keyEnd, end);
      last = end;
      p = s.indexOf(QUOT, end);
    } else p = s.indexOf(QUOT, p + 1);
  }
  return last === 0 ? s : out + s.slice(last);
}

function wrapStringValues(s: string): string {
  const closeFrom = bodyCloser(s, false);
  let out = '';
  let last = 0;
  let p = s.indexOf(':');
  while (p >= 0) {
    let q = p + 1;
    while (q < s.length && isSpace(s.charCodeAt(q))) q++;
    const r = s.startsWith(QUOT, q) ? closeFrom(q + 6) : -1;
    if (r >= 0) {
      const end = r + 6;
      out += s.slice(last, q) + SPAN_OPEN['tok-string'] + s.slice(q, end) + SPAN_CLOSE;
      last = end;
      p = s.indexOf(':', end);
    } else p = s.indexOf(':', p + 1);
  }
  return last === 0 ? s : out + s.slice(last);
}

// The usual line of a JSON file holds no backslash. Then the four passes can
// be read off the line itself in one scan. Every "&" of the escaped line
// stands for one of & < > " and ends a key's or string's body, so a key or
// string value runs from a quote to the next one, unless one of & < > comes
// first. Tags and entities sit only where those characters and quotes stand;
// they begin and end with non-word characters, as the characters they stand
// for are, so the word boundaries of the last two passes are the line's. A
// string value whose quotes touch a key (which the passes would nest
// strangely) takes the general road.

const KEY_OPEN = 1;
const KEY_CLOSE = 2;
const VALUE_OPEN = 3;
const VALUE_CLOSE = 4;
const MINUS = 45;
const DOT = 46;

function isWordChar(c: number): boolean {
  return c < 128 && (CHAR_CLASS[c]! & IDENT) !== 0;
}
function isDigit(c: number): boolean {
  return c >= 48 && c <= 57;
}

/** End of the number `-?\b\d+(?:\.\d+)?\b` whose digits start at i (a word boundary), or -1. */
function numberEnd(line: string, i: number): number {
  const n = line.length;
  let j = i;
  while (j < n && isDigit(line.charCodeAt(j))) j++;
  if (line.charCodeAt(j) === DOT && isDigit(line.charCodeAt(j + 1))) {
    let k = j + 1;
    while (k < n && isDigit(line.charCodeAt(k))) k++;
    if (k >= n || !isWordChar(line.charCodeAt(k))) return k;
    return j; // the point ends the number instead
  }
  return j >= n || !isWordChar(line.charCodeAt(j)) ? j : -1;
}

// A quote, a literal, or the first digit of a number, each at a word boundary.
const JSON_START_RE = /"|\b(?:true\b|false\b|null\b|\d)/g;

/** Whether one of & < > stands in line[from, to). */
function hasEntityIn(line: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const c = line.charCodeAt(i);
    if (c === AMP || c === LT || c === GT) return true;
  }
  return false;
}

// Where spans open and close, by the quote they stand at; reused from line to line.
let markBuffer = new Uint8Array(1024);

/** The markup of a line without backslashes (see above), or null when it needs the general passes. */
function plainJson(line: string): string | null {
  const n = line.length;
  if (line.includes('\\')) return null;
  const entities = line.includes('&') || line.includes('<') || line.includes('>');
  let marks: Uint8Array | null = null;
  const firstQuote = line.indexOf('"');
  if (firstQuote >= 0) {
    if (markBuffer.length < n) markBuffer = new Uint8Array(n);
    marks = markBuffer;
    marks.fill(0, firstQuote, n);
    // Keys: a quote, the next quote, then spaces and a colon.
    let p = firstQuote;
    while (p >= 0) {
      const r = line.indexOf('"', p + 1);
      if (r < 0) break;
      const end = entities && hasEntityIn(line, p + 1, r) ? -1 : colonEndAt(line, r + 1);
      if (end >= 0) {
        marks[p] = KEY_OPEN;
        marks[r] = KEY_CLOSE;
        p = line.indexOf('"', end);
      } else p = r;
    }
    // String values: a colon, spaces, a quote that is no key's, the next quote.
    let c = line.indexOf(':');
    while (c >= 0) {
      let q = c + 1;
      while (q < n && isSpace(line.charCodeAt(q))) q++;
      if (line.charCodeAt(q) === QUOTE) {
        const r = line.indexOf('"', q + 1);
        if (r >= 0 && !(entities && hasEntityIn(line, q + 1, r))) {
          if (marks[q] !== 0 || marks[r] !== 0) return null;
          marks[q] = VALUE_OPEN;
          marks[r] = VALUE_CLOSE;
          c = line.indexOf(':', r + 1);
          continue;
        }
      }
      c = line.indexOf(':', c + 1);
    }
  }

  // Only quotes, the literals and numbers start anything; the expression
  // finds them (at word boundaries) faster than a scan by hand.
  let html = '';
  let plain = 0; // start of text not yet written
  const text = (to: number): string => (entities ? escapeRange(line, plain, to) : line.slice(plain, to));
  const re = JSON_START_RE;
  re.lastIndex = 0;
  for (let m = re.exec(line); m !== null; m = re.exec(line)) {
    const i = m.index;
    const c = line.charCodeAt(i);
    if (c === QUOTE) {
      html += text(i);
      const mark = marks![i]!;
      if (mark === KEY_OPEN) html += '<span class="tok-key">&quot;';
      else if (mark === VALUE_OPEN) html += '<span class="tok-string">&quot;';
      else if (mark === 0) html += '&quot;';
      else html += '&quot;</span>';
      plain = i + 1;
    } else if (isDigit(c)) {
      const to = numberEnd(line, i);
      if (to < 0) continue;
      const from = i > 0 && line.charCodeAt(i - 1) === MINUS ? i - 1 : i;
      html += text(from) + '<span class="tok-number">' + line.slice(from, to) + SPAN_CLOSE;
      plain = re.lastIndex = to;
    } else {
      const end = i + m[0].length;
      html += text(i) + '<span class="tok-keyword">' + line.slice(i, end) + SPAN_CLOSE;
      plain = end;
    }
  }
  return html + text(n);
}

/** Colours one line of JSON; carries no state. */
export function highlightJson(line: string): string {
  if (typeof line !== 'string') line = line == null ? '' : String(line);
  if (line === '') return '&nbsp;';
  startEscapes();
  const plain = plainJson(line);
  if (plain !== null) return plain;
  let html = escapeRange(line, 0, line.length);
  if (html.includes(QUOT)) {
    html = wrapKeys(html);
    if (html.includes(':')) html = wrapStringValues(html);
  }
  // Both patterns backtrack at most over one digit run or one word: linear.
  html = html.replace(LITERAL_RE, '<span class="tok-keyword">$1</span>');
  return html.replace(NUMBER_RE, '<span class="tok-number">$1</span>');
}
