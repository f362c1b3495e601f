// Find in the open file: every match of a literal query over the shown lines,
// and stepping through them with wrap-around. Matches come from the lines, not
// the rows, so a line whose row is not built is found all the same.

export interface FindMatch {
  /** 1-based line. */
  line: number;
  /** UTF-16 offsets in the line, end exclusive. */
  start: number;
  end: number;
}

export interface FindResult {
  matches: FindMatch[];
  /** Indexes into `matches` by line, for marking a row as it is built. */
  byLine: Map<number, number[]>;
}

export const NO_MATCHES: FindResult = Object.freeze({ matches: [], byLine: new Map() }) as FindResult;

/** Every non-overlapping match of `query` in the first `shown` lines. */
export function findMatches(lines: readonly string[], shown: number, query: string, caseSensitive: boolean): FindResult {
  if (query === '') return { matches: [], byLine: new Map() };
  const needle = caseSensitive ? query : foldCase(query);
  const matches: FindMatch[] = [];
  const byLine = new Map<number, number[]>();
  const last = Math.min(shown, lines.length);
  for (let i = 0; i < last; i++) {
    const raw = lines[i];
    const hay = caseSensitive ? raw : foldCase(raw);
    let from = hay.indexOf(needle);
    while (from >= 0) {
      let at = byLine.get(i + 1);
      if (at === undefined) byLine.set(i + 1, (at = []));
      at.push(matches.length);
      matches.push({ line: i + 1, start: from, end: from + needle.length });
      from = hay.indexOf(needle, from + needle.length);
    }
  }
  return { matches, byLine };
}

const ASCII = /^[\x00-\x7f]*$/;
const folded = new Map<string, string>();

/**
 * Case folded one character at a time, each to a character of the same
 * length, so offsets in the folded text are offsets in the original. Query
 * and line go through the same fold: "İ" (whose lower case is two
 * characters) stays "İ" on both sides, and "Σ", "σ" and "ς" all meet.
 */
export function foldCase(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  let out = '';
  for (const c of text) out += foldChar(c);
  return out;
}

function foldChar(c: string): string {
  let f = folded.get(c);
  if (f !== undefined) return f;
  f = c;
  // Upper then lower reaches one form for letters with several lower forms (σ, ς).
  const upper = c.toUpperCase();
  const viaUpper = [...upper].length === 1 ? upper.toLowerCase() : '';
  const lower = c.toLowerCase();
  if (viaUpper.length === c.length && [...viaUpper].length === 1) f = viaUpper;
  else if (lower.length === c.length && [...lower].length === 1) f = lower;
  folded.set(c, f);
  return f;
}

/**
 * The match to go to from `current` (-1: none yet) in direction `dir`,
 * wrapping at either end. With no current match, forward starts at the first
 * match at or after `fromLine` and backward at the last one before it.
 */
export function stepMatch(matches: readonly FindMatch[], current: number, dir: 1 | -1, fromLine = 1): number {
  const total = matches.length;
  if (total === 0) return -1;
  if (current >= 0 && current < total) return (current + dir + total) % total;
  if (dir === 1) {
    const at = matches.findIndex((m) => m.line >= fromLine);
    return at >= 0 ? at : 0;
  }
  for (let i = total - 1; i >= 0; i--) if (matches[i].line < fromLine) return i;
  return total - 1;
}

/** The first match at or after `fromLine` (wrapping), the one a new query shows. */
export function firstMatchFrom(matches: readonly FindMatch[], fromLine: number): number {
  return stepMatch(matches, -1, 1, fromLine);
}

/** "3/17", "0/17" before any is current, "No results" for none. */
export function findCountText(current: number, total: number): string {
  if (total === 0) return 'No results';
  return `${current >= 0 ? current + 1 : 0}/${total}`;
}
