// Where a comment belongs in its file's current text. A comment keeps the
// lines it was made on (its snippet) and a few lines around them (its
// context); when the file changes, the comment stays where its lines still
// read the same, follows them when they are found in exactly one place (or
// in one place whose surroundings also match), and is otherwise outdated.
// A match is only ever certain: no fuzzy guess moves a comment. Trailing
// white space is ignored throughout. Pure: text in, states out.
// Cost: the comments still in place are compared where they are; only when
// some are not is the file indexed, in one pass over its lines, and each of
// those looked up from its rarest line.
import type { AnchorState, CommentContext, LineRange, ReviewComment } from '../types';
import { isSpace, lineIs, lineKey, stringKey, type FileText } from './text';

/** Lines kept above and below a comment's range. */
export const CONTEXT_LINES = 3;

/** What a check decides for one comment. */
export interface Anchoring {
  anchor: AnchorState;
  range: LineRange;
  /** Where the comment was made, while `range` is elsewhere; else null. */
  originalRange: LineRange | null;
}

/** The part of a comment a check reads. */
export type Anchorable = Pick<ReviewComment, 'range' | 'snippet' | 'context' | 'anchor' | 'originalRange'>;

/** The lines around `range` in `lines` (1-based, inclusive), at most CONTEXT_LINES each side. */
export function contextAround(lines: readonly string[], range: LineRange): CommentContext {
  const first = Math.max(range.start, 1) - 1;
  return {
    above: lines.slice(Math.max(first - CONTEXT_LINES, 0), first),
    below: lines.slice(Math.max(range.end, 0), Math.max(range.end, 0) + CONTEXT_LINES),
  };
}

/** The comment's state as held; absent fields mean it never moved. */
export function anchoringOf(c: Anchorable): Anchoring {
  return { anchor: c.anchor ?? 'anchored', range: c.range, originalRange: c.originalRange ?? null };
}

export function sameRange(a: LineRange | null, b: LineRange | null): boolean {
  return a === b || (a !== null && b !== null && a.start === b.start && a.end === b.end);
}

export function sameAnchoring(a: Anchoring, b: Anchoring): boolean {
  return a.anchor === b.anchor && sameRange(a.range, b.range) && sameRange(a.originalRange, b.originalRange);
}

/** A line without trailing white space; most lines have none and come back as they are. */
function trimLine(line: string): string {
  return line.length > 0 && isSpace(line.charCodeAt(line.length - 1)) ? line.trimEnd() : line;
}

/** The comment's lines, as compared. */
function snippetLines(snippet: string): string[] {
  return snippet.split('\n').map(trimLine);
}

/** Whether the lines at the range read as the snippet's lines (lines past the end read as missing). */
function readsAtRange(f: FileText, range: LineRange, want: readonly string[]): boolean {
  const first = Math.max(range.start, 1) - 1;
  const last = Math.min(Math.max(range.end, 0), f.count);
  // "" is both one empty line and no line at all (a range past the end).
  if (last <= first) return want.length === 1 && want[0] === '';
  if (want.length !== last - first) return false;
  for (let k = 0; k < want.length; k++) if (!lineIs(f, first + k, want[k])) return false;
  return true;
}

/**
 * The keys of every line looked for, numbered 0, 1, … in the order first
 * met: an open-addressed table, since it is asked once for every line of the
 * file. Kept for the page's life, as the comments' prepared lines are, so a
 * check numbers nothing; it holds one entry per distinct line ever commented.
 */
class KeyTable {
  private slots = new Int32Array(1024);
  private numbers = new Int32Array(1024).fill(-1);
  private mask = 1023;
  /** 32 less the table's bits: a key's slot is the top bits of its product. */
  private shift = 22;
  size = 0;

  private slot(key: number): number {
    let at = Math.imul(key, 0x9e3779b1) >>> this.shift;
    while (this.numbers[at] !== -1 && this.slots[at] !== key) at = (at + 1) & this.mask;
    return at;
  }

  add(key: number): number {
    if (this.size * 2 >= this.mask) this.grow();
    const at = this.slot(key);
    if (this.numbers[at] === -1) {
      this.slots[at] = key;
      this.numbers[at] = this.size++;
    }
    return this.numbers[at];
  }

  /** The key's number, or -1. */
  get(key: number): number {
    return this.numbers[this.slot(key)];
  }

  private grow(): void {
    const { slots, numbers } = this;
    this.slots = new Int32Array(slots.length * 2);
    this.numbers = new Int32Array(slots.length * 2).fill(-1);
    this.mask = slots.length * 2 - 1;
    this.shift -= 1;
    for (let from = 0; from < slots.length; from++) {
      if (numbers[from] === -1) continue;
      const at = this.slot(slots[from]);
      this.slots[at] = slots[from];
      this.numbers[at] = numbers[from];
    }
  }
}

const keyTable = new KeyTable();

/** Lines looked for, and the numbers of their keys. */
interface Block {
  lines: string[];
  ids: Int32Array;
}

/** What is looked for: the snippet, and with its context the window around it. */
interface Sought {
  snippet: Block;
  /** Lines of context above the snippet within `window`. */
  above: number;
  window: Block | null;
}

function block(lines: string[]): Block {
  return { lines, ids: Int32Array.from(lines, (line) => keyTable.add(stringKey(line))) };
}

/**
 * The file's lines by key, for the keys sought only: ids[i] is the number
 * of line i's key, or -1; the lines of key number n are
 * lines[from[n]] up to lines[from[n + 1]], ascending. Built in one pass over
 * the file, only when some comment is not where it was.
 */
interface FileIndex {
  f: FileText;
  ids: Int32Array;
  from: Int32Array;
  lines: Int32Array;
}

function fileIndex(f: FileText, table: KeyTable): FileIndex {
  const ids = new Int32Array(f.count);
  const from = new Int32Array(table.size + 1);
  for (let i = 0; i < f.count; i++) {
    const id = table.get(lineKey(f, i));
    ids[i] = id;
    if (id >= 0) from[id + 1] += 1;
  }
  for (let n = 0; n < table.size; n++) from[n + 1] += from[n];
  const next = from.slice(0, table.size);
  const lines = new Int32Array(from[table.size]);
  for (let i = 0; i < f.count; i++) if (ids[i] >= 0) lines[next[ids[i]]++] = i;
  return { f, ids, from, lines };
}

function readsAt(index: FileIndex, at: number, want: Block): boolean {
  const n = want.ids.length;
  if (at < 0 || at + n > index.f.count) return false;
  for (let k = 0; k < n; k++) if (index.ids[at + k] !== want.ids[k]) return false;
  // Keys matched; the text decides.
  for (let k = 0; k < n; k++) if (!lineIs(index.f, at + k, want.lines[k])) return false;
  return true;
}

const count = (index: FileIndex, id: number) => index.from[id + 1] - index.from[id];

/**
 * Up to `limit` 0-based starts where `want` reads. Seeded by its rarest
 * line, so a snippet of common lines costs what its least common line does.
 */
function occurrences(index: FileIndex, want: Block, limit: number): number[] {
  let seed = 0;
  for (let k = 1; k < want.ids.length; k++) if (count(index, want.ids[k]) < count(index, want.ids[seed])) seed = k;
  const found: number[] = [];
  const id = want.ids[seed];
  for (let p = index.from[id]; p < index.from[id + 1]; p++) {
    const at = index.lines[p] - seed;
    if (!readsAt(index, at, want)) continue;
    found.push(at);
    if (found.length >= limit) break;
  }
  return found;
}

/** The one place the comment's lines now read, or null when there is none or no certain one. */
function relocate(index: FileIndex, sought: Sought): number | null {
  // Two are enough to know that the snippet alone does not settle it.
  const alone = occurrences(index, sought.snippet, 2);
  if (alone.length < 2) return alone.length === 1 ? alone[0] : null;
  if (sought.window === null) return null;
  const framed = occurrences(index, sought.window, 2);
  return framed.length === 1 ? framed[0] + sought.above : null;
}

function placed(home: LineRange, range: LineRange): Anchoring {
  return sameRange(home, range)
    ? { anchor: 'anchored', range: home, originalRange: null }
    : { anchor: 'moved', range, originalRange: home };
}

// What a comment is looked for by depends only on its snippet and context,
// which never change; the context record stays with every copy of the comment.
const soughtByContext = new WeakMap<CommentContext, Sought>();

function soughtFor(c: Anchorable): Sought {
  const context = c.context;
  if (!context) return { snippet: block(snippetLines(c.snippet)), above: 0, window: null };
  let sought = soughtByContext.get(context);
  if (sought === undefined) {
    const want = snippetLines(c.snippet);
    const above = context.above.map(trimLine);
    sought = { snippet: block(want), above: above.length, window: block(above.concat(want, context.below.map(trimLine))) };
    soughtByContext.set(context, sought);
  }
  return sought;
}

/**
 * Checks every comment against the file's current text (`null`: the file
 * is gone). Returns the comments' new states, in the order given.
 */
export function checkAnchors(comments: readonly Anchorable[], file: FileText | null): Anchoring[] {
  const out: Anchoring[] = new Array<Anchoring>(comments.length);
  const displaced: number[] = [];
  // What a comment is looked for by is prepared at its first check (its file
  // opened) and kept with it: a check after an edit finds it ready.
  for (let i = 0; i < comments.length; i++) {
    const c = comments[i];
    const held = anchoringOf(c);
    if (file === null) {
      out[i] = { ...held, anchor: 'outdated' };
    } else if (c.snippet === '' && !c.context) {
      // Made without its lines (by a script, an older version): nothing to compare, nothing to find.
      out[i] = held;
    } else if (readsAtRange(file, c.range, soughtFor(c).snippet.lines)) {
      out[i] = placed(held.originalRange ?? c.range, c.range);
    } else {
      displaced.push(i);
    }
  }
  if (displaced.length === 0 || file === null) return out;

  const sought = displaced.map((i) => soughtFor(comments[i]));
  const index = fileIndex(file, keyTable);
  displaced.forEach((i, n) => {
    const c = comments[i];
    const held = anchoringOf(c);
    const at = relocate(index, sought[n]);
    if (at === null) {
      out[i] = { ...held, anchor: 'outdated' };
      return;
    }
    const start = at + 1;
    out[i] = placed(held.originalRange ?? c.range, { start, end: start + (c.range.end - c.range.start) });
  });
  return out;
}
