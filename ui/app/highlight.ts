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
// The same classes over every UTF-16 code unit (all zero above 127), for the
// scanner's inner loops: one load instead of a comparison and a load.
const WIDE_CLASS = new Uint8Array(65536);
WIDE_CLASS.set(CHAR_CLASS);
function inClass(c: number, flag: number): boolean {
  return (WIDE_CLASS[c]! & flag) !== 0;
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

// Kinds of characters for the scanner of one language.
const PLAIN = 0;
const PLAIN_ESCAPED = 1; // & < >: plain, but written as an entity
const START = 2;

interface LanguageRules {
  /**
   * By first character (all keywords are ASCII): bit k is set when some
   * keyword of length k starts with it. Most words fail this test and are
   * never cut out of the line to be looked up.
   */
  readonly keywordShapes: Uint32Array;
  /** The keywords by `wordHash`, open addressing: '' marks a free slot. */
  readonly keywordSlots: readonly string[];
  readonly keywordHashes: Int32Array;
  /** Empty when the language has no line comments. */
  readonly lineComment: string;
  readonly blockComments: boolean;
  readonly tripleQuotes: boolean;
  readonly templateStrings: boolean;
  /** By char code below 128: PLAIN, PLAIN_ESCAPED or START. */
  readonly kinds: Uint8Array;
}

function rules(
  list: KeywordListName,
  lineComment: string,
  blockComments: boolean,
  tripleQuotes: boolean,
  templateStrings: boolean,
): LanguageRules {
  const keywords = new Set(KEYWORDS[list]);
  const keywordShapes = new Uint32Array(128);
  const keywordSlots = new Array<string>(KEYWORD_SLOTS).fill('');
  const keywordHashes = new Int32Array(KEYWORD_SLOTS);
  for (const w of keywords) {
    if (w.length < 32) keywordShapes[w.charCodeAt(0)]! |= 1 << w.length;
    const h = wordHash(w, 0, w.length);
    let slot = h & (KEYWORD_SLOTS - 1);
    while (keywordSlots[slot] !== '') slot = (slot + 1) & (KEYWORD_SLOTS - 1);
    keywordSlots[slot] = w;
    keywordHashes[slot] = h;
  }
  // What the scanner must stop at: every character some rule starts with.
  const kinds = new Uint8Array(128);
  for (let c = 0; c < 128; c++) {
    if (c === AMP || c === LT || c === GT) kinds[c] = PLAIN_ESCAPED;
    else if ((CHAR_CLASS[c]! & (DIGIT | WORD_START)) !== 0 || c === QUOTE || c === APOS) kinds[c] = START;
  }
  if (lineComment !== '') kinds[lineComment.charCodeAt(0)] = START;
  if (blockComments) kinds[SLASH] = START;
  if (templateStrings) kinds[BACKTICK] = START;
  return {
    keywordShapes,
    keywordSlots,
    keywordHashes,
    lineComment,
    blockComments,
    tripleQuotes,
    templateStrings,
    kinds,
  };
}

// Twice the longest list, as a power of two.
const KEYWORD_SLOTS = 128;

function wordHash(s: string, from: number, to: number): number {
  let h = 0;
  for (let i = from; i < to; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
  return h;
}

/** Whether line[from, to) is a keyword of the language, without cutting it out. */
function isKeyword(lang: LanguageRules, line: string, from: number, to: number): boolean {
  const length = to - from;
  if (length >= 32 || ((lang.keywordShapes[line.charCodeAt(from)]! >>> length) & 1) === 0) return false;
  const h = wordHash(line, from, to);
  const slots = lang.keywordSlots;
  for (let slot = h & (KEYWORD_SLOTS - 1); slots[slot] !== ''; slot = (slot + 1) & (KEYWORD_SLOTS - 1)) {
    const w = slots[slot]!;
    if (lang.keywordHashes[slot] === h && w.length === length && line.startsWith(w, from)) return true;
  }
  return false;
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

const ESCAPE: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

function needsEscape(c: number): boolean {
  return c === AMP || c === LT || c === GT || c === QUOTE;
}

// Long ranges (comments, docstrings) are searched with an expression, which
// skips the other characters much faster than a loop; short ones by hand,
// as a search costs more to start. A line is escaped range by range from
// left to right, so the last search is remembered: every character is
// searched once. (Module state, reset for each line; the highlighter is not
// re-entrant.)
const TO_ESCAPE_RE = /[&<>"]/g;
const SHORT_RANGE = 24;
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
    escNext = re.test(s) ? re.lastIndex - 1 : -1;
  }
  escFrom = from;
  return escNext;
}

/** Escapes `s[from, to)` for markup: &, <, > and the double quote. */
function escapeRange(s: string, from: number, to: number): string {
  if (to - from <= SHORT_RANGE) {
    let i = from;
    while (i < to && !needsEscape(s.charCodeAt(i))) i++;
    if (i === to) return s.slice(from, to);
    let out = '';
    let last = from;
    for (; i < to; i++) {
      if (!needsEscape(s.charCodeAt(i))) continue;
      out += s.slice(last, i) + ESCAPE[s.charAt(i)]!;
      last = i + 1;
    }
    return out + s.slice(last, to);
  }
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
const COMMENT_OPEN = SPAN_OPEN['tok-comment'];
const STRING_OPEN = SPAN_OPEN['tok-string'];
const NUMBER_OPEN = SPAN_OPEN['tok-number'];
const KEYWORD_OPEN = SPAN_OPEN['tok-keyword'];
const FN_OPEN = SPAN_OPEN['tok-fn'];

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

// The rules of the language asked for last: a file is coloured line by line.
let lastLanguage = '';
let lastRules = DEFAULT_RULES;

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

  if (language !== lastLanguage) {
    lastRules = LANGUAGES.get(language) ?? DEFAULT_RULES;
    lastLanguage = language;
  }
  const lang = lastRules;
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
  // in one slice before the next token, escaped if it holds one of & < >
  // (a double quote always starts a string).
  let plain = pos;
  let plainEscaped = false;
  const lc = lang.lineComment;
  const lc0 = lc === '' ? -1 : lc.charCodeAt(0);
  const kinds = lang.kinds;

  while (pos < n) {
    const c = line.charCodeAt(pos);
    const kind = c < 128 ? kinds[c]! : PLAIN;
    if (kind !== START) {
      if (kind === PLAIN_ESCAPED) plainEscaped = true;
      pos++;
      continue;
    }
    // The token's opening tag, and whether its text may need escaping
    // (numbers and words hold no such character).
    let open: string;
    let escaped = true;
    let end = pos;

    if (c === lc0 && line.startsWith(lc, pos)) {
      open = COMMENT_OPEN;
      end = n;
    } else if (lang.blockComments && c === SLASH && line.charCodeAt(pos + 1) === STAR) {
      const close = line.indexOf('*/', pos + 2);
      open = COMMENT_OPEN;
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
      open = STRING_OPEN;
      if (close < 0) {
        end = n;
        out = c === QUOTE ? IN_TRIPLE_DOUBLE : IN_TRIPLE_SINGLE;
      } else end = close + 3;
    } else if (lang.templateStrings && c === BACKTICK) {
      const close = quotedEnd(line, pos, BACKTICK);
      open = STRING_OPEN;
      if (close < 0) {
        end = n;
        out = IN_TEMPLATE;
      } else end = close;
    } else if (c === QUOTE || c === APOS) {
      const close = quotedEnd(line, pos, c);
      open = STRING_OPEN;
      end = close < 0 ? n : close;
    } else if (inClass(c, DIGIT) && (pos === 0 || !inClass(line.charCodeAt(pos - 1), IDENT))) {
      end = pos + 1;
      while (end < n && inClass(line.charCodeAt(end), NUMBER_PART)) end++;
      open = NUMBER_OPEN;
      escaped = false;
    } else if (inClass(c, WORD_START)) {
      end = pos + 1;
      while (end < n && inClass(line.charCodeAt(end), WORD_PART)) end++;
      if (isKeyword(lang, line, pos, end)) open = KEYWORD_OPEN;
      else if (line.charCodeAt(end) === OPEN_PAREN) open = FN_OPEN;
      else {
        pos = end;
        continue;
      }
      escaped = false;
    } else {
      // Starts nothing here after all: plain, and never escaped.
      pos++;
      continue;
    }

    if (plain < pos) html += plainEscaped ? escapeRange(line, plain, pos) : line.slice(plain, pos);
    plainEscaped = false;
    html += open + (escaped ? escapeRange(line, pos, end) : line.slice(pos, end)) + SPAN_CLOSE;
    pos = plain = end;
  }
  if (plain < n) html += plainEscaped ? escapeRange(line, plain, n) : line.slice(plain, n);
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

// Most lines of a JSON file can be coloured in one scan of the line itself.
// Every "&" of the escaped line stands for one of & < > " and ends a key's or
// string's body unless a backslash takes it in, so where keys and string
// values start and stop can be read off the line: a quote stands for
// `&quot;`, and a backslash and the character after it (unless that ends a
// line) are taken in together, by `\\.` eating the entity's "&" and `[^&]` the
// rest. Without a backslash a body simply runs to the next quote, unless one
// of & < > comes first. Tags and entities sit only where those characters
// and quotes stand; they begin and end with non-word characters, as the
// characters they stand for are, so the word boundaries of the last two
// passes are the line's.
//
// The string-value pass reads the keys' markup, and a string body can run
// into a key's tags. Without a backslash that only happens where a string
// value's quotes touch a key; with one, the search for the end of a body
// may reach any key further on (a backslash before a tag takes in "<", not
// "&"). Such lines take the general road.

const KEY_OPEN = 1;
const KEY_CLOSE = 2;
const VALUE_OPEN = 3;
const VALUE_CLOSE = 4;
const MINUS = 45;
const DOT = 46;
const COLON = 58;

// The markup of a quote, by its mark.
const QUOTE_MARKUP: readonly string[] = [
  '&quot;',
  '<span class="tok-key">&quot;',
  '&quot;</span>',
  '<span class="tok-string">&quot;',
  '&quot;</span>',
];

function isWordChar(c: number): boolean {
  return (WIDE_CLASS[c]! & IDENT) !== 0;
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
const ENTITY_RE = /[&<>]/;

/** Whether one of & < > stands in line[from, to). */
function hasEntityIn(line: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const c = line.charCodeAt(i);
    if (c === AMP || c === LT || c === GT) return true;
  }
  return false;
}

// Reused from line to line: where spans open and close, by the quote they
// stand at; and, for lines with a backslash, where a key's and a string
// value's body begun at each index stops (the quote's index, or -1).
let markBuffer = new Uint8Array(1024);
let keyStops = new Int32Array(1026);
let valueStops = new Int32Array(1026);

/** Fills `keyStops` and `valueStops` for the bodies begun in line[from + 1, n]. */
function bodyStops(line: string, from: number): void {
  const n = line.length;
  if (keyStops.length < n + 2) {
    keyStops = new Int32Array(n + 2);
    valueStops = new Int32Array(n + 2);
  }
  const key = keyStops;
  const value = valueStops;
  key[n] = key[n + 1] = value[n] = value[n + 1] = -1;
  let colonNext = false; // `\s*:` matches at r + 1
  for (let r = n - 1; r > from; r--) {
    const c = line.charCodeAt(r);
    if (c === QUOTE) {
      key[r] = colonNext ? r : -1;
      value[r] = r;
    } else if (c === AMP || c === LT || c === GT) {
      key[r] = value[r] = -1;
    } else if (c === BACKSLASH && r + 1 < n && !isLineTerminator(line.charCodeAt(r + 1))) {
      // `\\.` first, then `[^&]` for the backslash alone.
      const k = key[r + 2]!;
      key[r] = k >= 0 ? k : key[r + 1]!;
      const v = value[r + 2]!;
      value[r] = v >= 0 ? v : value[r + 1]!;
    } else {
      key[r] = key[r + 1]!;
      value[r] = value[r + 1]!;
    }
    colonNext = isSpace(c) ? colonNext : c === COLON;
  }
}

function giveUp(marks: Uint8Array, from: number, to: number): null {
  marks.fill(0, from, to);
  return null;
}

function jsonText(line: string, from: number, to: number, entities: boolean): string {
  if (from === to) return '';
  return entities ? escapeRange(line, from, to) : line.slice(from, to);
}

/** The markup of a line read off the line itself (see above), or null when it needs the general passes. */
function scanJson(line: string): string | null {
  const n = line.length;
  const backslash = line.includes('\\');
  const entities = ENTITY_RE.test(line);
  const firstQuote = line.indexOf('"');
  // All zero between lines: each mark is cleared as its quote is written.
  const marks = markBuffer.length < n ? (markBuffer = new Uint8Array(n)) : markBuffer;
  if (firstQuote >= 0) {
    if (backslash) bodyStops(line, firstQuote);
    // Keys: a quote, where its body stops, then spaces and a colon.
    let lastKeyMark = -1;
    let p = firstQuote;
    while (p >= 0) {
      let r: number;
      if (backslash) r = keyStops[p + 1]!;
      else {
        r = line.indexOf('"', p + 1);
        if (r >= 0 && ((entities && hasEntityIn(line, p + 1, r)) || colonEndAt(line, r + 1) < 0)) r = -1;
      }
      if (r >= 0) {
        marks[p] = KEY_OPEN;
        marks[r] = KEY_CLOSE;
        lastKeyMark = r;
        p = line.indexOf('"', colonEndAt(line, r + 1));
      } else p = line.indexOf('"', p + 1);
    }
    // String values: a colon, spaces, a quote that is no key's, where its body stops.
    let c = line.indexOf(':');
    while (c >= 0) {
      let q = c + 1;
      while (q < n && isSpace(line.charCodeAt(q))) q++;
      if (line.charCodeAt(q) === QUOTE) {
        if (backslash && lastKeyMark >= q) return giveUp(marks, firstQuote, n);
        let r: number;
        if (backslash) r = valueStops[q + 1]!;
        else {
          r = line.indexOf('"', q + 1);
          if (r >= 0 && entities && hasEntityIn(line, q + 1, r)) r = -1;
        }
        if (r >= 0) {
          if (marks[q] !== 0 || marks[r] !== 0) return giveUp(marks, firstQuote, n);
          marks[q] = VALUE_OPEN;
          marks[r] = VALUE_CLOSE;
          c = line.indexOf(':', r + 1);
          continue;
        }
      }
      c = line.indexOf(':', c + 1);
    }
  }

  // Only quotes, the literals and numbers start anything. The expression
  // finds them (at word boundaries) faster than a scan by hand; `test`
  // leaves just the end of the match, which tells what was found.
  let html = '';
  let plain = 0; // start of text not yet written
  const re = JSON_START_RE;
  re.lastIndex = 0;
  while (re.test(line)) {
    const e = re.lastIndex;
    const c = line.charCodeAt(e - 1);
    if (c === QUOTE) {
      const i = e - 1;
      html += jsonText(line, plain, i, entities) + QUOTE_MARKUP[marks[i]!]!;
      marks[i] = 0;
      plain = e;
    } else if (isDigit(c)) {
      const i = e - 1;
      const to = numberEnd(line, i);
      if (to < 0) continue;
      const from = i > 0 && line.charCodeAt(i - 1) === MINUS ? i - 1 : i;
      html += jsonText(line, plain, from, entities) + '<span class="tok-number">' + line.slice(from, to) + SPAN_CLOSE;
      plain = re.lastIndex = to;
    } else {
      // true and null end in their fourth letter, false in its fifth
      const i = c === 108 || line.charCodeAt(e - 4) === 116 ? e - 4 : e - 5;
      html += jsonText(line, plain, i, entities) + '<span class="tok-keyword">' + line.slice(i, e) + SPAN_CLOSE;
      plain = e;
    }
  }
  return html + jsonText(line, plain, n, entities);
}

// Lines without a backslash, nearly all of a JSON file, are read in one scan
// by hand that notes the quotes, the colons, and the numbers and literals
// (whole words are stepped over, so each starts at a word boundary); keys
// and string values are then found among the noted quotes, as above. A
// backslash sends the line to `scanJson`.

// What the one scan stops at, by char code below 128.
const J_OTHER = 0;
const J_QUOTE = 1;
const J_COLON = 2;
const J_ENTITY = 3; // & < >
const J_BACKSLASH = 4;
const J_DIGIT = 5;
const J_LETTER = 6; // A-Z a-z _
const JSON_KINDS = new Uint8Array(65536); // J_OTHER above 127
for (let c = 0; c < 128; c++) {
  if (c === QUOTE) JSON_KINDS[c] = J_QUOTE;
  else if (c === COLON) JSON_KINDS[c] = J_COLON;
  else if (c === AMP || c === LT || c === GT) JSON_KINDS[c] = J_ENTITY;
  else if (c === BACKSLASH) JSON_KINDS[c] = J_BACKSLASH;
  else if (isDigit(c)) JSON_KINDS[c] = J_DIGIT;
  else if ((CHAR_CLASS[c]! & IDENT) !== 0) JSON_KINDS[c] = J_LETTER;
}

// Reused from line to line: the quotes' indexes and marks, the colons'
// indexes, and the numbers' and literals' spans (a literal's start is
// stored as -1 - start).
let quoteAt = new Int32Array(256);
let quoteMark = new Uint8Array(256);
let colonAt = new Int32Array(256);
let wordFrom = new Int32Array(256);
let wordTo = new Int32Array(256);

function isLiteral(line: string, from: number, to: number): boolean {
  const length = to - from;
  const c = line.charCodeAt(from);
  if (length === 4) return (c === 116 && line.startsWith('true', from)) || (c === 110 && line.startsWith('null', from));
  return length === 5 && c === 102 && line.startsWith('false', from);
}

/** The markup of a line without a backslash, or null when it needs another road. */
function quickJson(line: string): string | null {
  const n = line.length;
  if (quoteAt.length < n) {
    quoteAt = new Int32Array(n);
    quoteMark = new Uint8Array(n);
    colonAt = new Int32Array(n);
    wordFrom = new Int32Array(n);
    wordTo = new Int32Array(n);
  }
  let quotes = 0;
  let colons = 0;
  let words = 0;
  let entities = false;
  let i = 0;
  while (i < n) {
    const c = line.charCodeAt(i);
    const kind = JSON_KINDS[c]!;
    if (kind === J_OTHER) i++;
    else if (kind >= J_DIGIT) {
      let end = i + 1;
      while (end < n && isWordChar(line.charCodeAt(end))) end++;
      if (kind === J_DIGIT) {
        const to = numberEnd(line, i);
        if (to >= 0) {
          wordFrom[words] = i > 0 && line.charCodeAt(i - 1) === MINUS ? i - 1 : i;
          wordTo[words++] = to;
          end = to;
        }
      } else if (end - i <= 5 && isLiteral(line, i, end)) {
        wordFrom[words] = -1 - i;
        wordTo[words++] = end;
      }
      i = end;
    } else if (kind === J_QUOTE) {
      quoteMark[quotes] = 0;
      quoteAt[quotes++] = i++;
    } else if (kind === J_COLON) colonAt[colons++] = i++;
    else if (kind === J_ENTITY) {
      entities = true;
      i++;
    } else return null; // a backslash
  }

  // Keys: a quote, the next quote with nothing of & < > between, then
  // spaces and a colon.
  for (let a = 0; a + 1 < quotes; ) {
    const p = quoteAt[a]!;
    const r = quoteAt[a + 1]!;
    if (!(entities && hasEntityIn(line, p + 1, r)) && colonEndAt(line, r + 1) >= 0) {
      quoteMark[a] = KEY_OPEN;
      quoteMark[a + 1] = KEY_CLOSE;
      a += 2; // only spaces and the colon before the next quote
    } else a++;
  }
  // String values: a colon, spaces, a quote that is no key's, the next quote.
  for (let b = 0, a = 0; b < colons; ) {
    let q = colonAt[b]! + 1;
    while (q < n && isSpace(line.charCodeAt(q))) q++;
    if (line.charCodeAt(q) === QUOTE) {
      while (quoteAt[a]! < q) a++;
      if (a + 1 < quotes) {
        const r = quoteAt[a + 1]!;
        if (!(entities && hasEntityIn(line, q + 1, r))) {
          if (quoteMark[a] !== 0 || quoteMark[a + 1] !== 0) return null;
          quoteMark[a] = VALUE_OPEN;
          quoteMark[a + 1] = VALUE_CLOSE;
          while (b < colons && colonAt[b]! <= r) b++;
          continue;
        }
      }
    }
    b++;
  }

  // Quotes and words in the order they stand.
  let html = '';
  let plain = 0; // start of text not yet written
  for (let a = 0, w = 0; a < quotes || w < words; ) {
    const wordStart = w < words ? wordFrom[w]! : 0;
    const from = wordStart < 0 ? -1 - wordStart : wordStart;
    if (w >= words || (a < quotes && quoteAt[a]! < from)) {
      const at = quoteAt[a]!;
      html += jsonText(line, plain, at, entities) + QUOTE_MARKUP[quoteMark[a]!]!;
      plain = at + 1;
      a++;
    } else {
      const to = wordTo[w]!;
      html += jsonText(line, plain, from, entities) + (wordStart < 0 ? '<span class="tok-keyword">' : '<span class="tok-number">') + line.slice(from, to) + SPAN_CLOSE;
      plain = to;
      w++;
    }
  }
  return html + jsonText(line, plain, n, entities);
}

/** Colours one line of JSON; carries no state. */
export function highlightJson(line: string): string {
  if (typeof line !== 'string') line = line == null ? '' : String(line);
  if (line === '') return '&nbsp;';
  startEscapes();
  const quick = quickJson(line);
  if (quick !== null) return quick;
  const scanned = scanJson(line);
  if (scanned !== null) return scanned;
  let html = escapeRange(line, 0, line.length);
  if (html.includes(QUOT)) {
    html = wrapKeys(html);
    if (html.includes(':')) html = wrapStringValues(html);
  }
  // Both patterns backtrack at most over one digit run or one word: linear.
  html = html.replace(LITERAL_RE, '<span class="tok-keyword">$1</span>');
  return html.replace(NUMBER_RE, '<span class="tok-number">$1</span>');
}
