// What a screen reader hears of the review as it goes: the line cursor's
// moves, selections, comments added and removed, and the status messages,
// all through one polite live region (#announce, built with the frame). The
// texts are pure functions; `announce` is the only write.
import type { LineRange, ReviewComment } from '../types';

/** Characters of a line read out after its number. */
const SPOKEN_LINE_CHARS = 160;

function rangeWords(range: LineRange): string {
  return range.start === range.end ? `line ${range.start}` : `lines ${range.start}–${range.end}`;
}

/** "Line 12 of 148: def list_users(db):"; a blank line is said to be blank. */
export function cursorText(line: number, total: number, text: string): string {
  const trimmed = text.trim();
  const said = trimmed === '' ? 'blank' : trimmed.length > SPOKEN_LINE_CHARS ? `${trimmed.slice(0, SPOKEN_LINE_CHARS)}…` : trimmed;
  return `Line ${line} of ${total}: ${said}`;
}

/** "Lines 12–15 selected". */
export function selectionText(range: LineRange): string {
  const words = rangeWords(range);
  return `${words[0].toUpperCase()}${words.slice(1)} selected`;
}

/**
 * What changed between two comment lists, when it is one comment added or
 * removed ("Comment added on app.py line 12"); null for anything else (a
 * grounding that replaced a comment, a review loaded or cleared whole).
 */
export function commentChangeText(before: readonly ReviewComment[], after: readonly ReviewComment[]): string | null {
  const was = new Set(before.map((c) => c.id));
  const is = new Set(after.map((c) => c.id));
  const added = after.filter((c) => !was.has(c.id));
  const removed = before.filter((c) => !is.has(c.id));
  if (added.length === 1 && removed.length === 0) return `Comment added on ${added[0].file} ${rangeWords(added[0].range)}`;
  if (removed.length === 1 && added.length === 0) return `Comment removed from ${removed[0].file} ${rangeWords(removed[0].range)}`;
  return null;
}

/**
 * Says `text` through the live region of `doc`. The same text twice in a
 * row is changed by a trailing no-break space, so it is read again.
 */
export function announce(text: string, doc: Document = document): void {
  const region = doc.getElementById('announce');
  if (region === null || text === '') return;
  region.textContent = region.textContent === text ? `${text}\u00a0` : text;
}
