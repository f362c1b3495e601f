// A large file's first screen before its whole text: the host answers the
// head of the file (its first 64 KiB) with how many lines the whole file
// has and how long the line the head stops in is. The view lays the whole
// file out from that (its row count, its banner, whether it is coloured, a
// cut line's marker), showing the head's lines and leaving the rest empty,
// so nothing moves when the whole text arrives a moment later.
import { LONG_LINE_CHARS, splitLines } from './lines';

/** The host's answer: the whole text when `whole`, else its head. */
export interface FileHead {
  text: string;
  whole: boolean;
  /** Lines of the whole file, counted as `splitLines` counts them. */
  lines: number;
  /** Length (UTF-16 units) of the whole line the head's text ends in. */
  lastLength: number;
}

/** The open file while only its head is in. */
export interface PartialText {
  /** As many lines as the file has: the head's, then empty ones. */
  readonly lines: readonly string[];
  /** The line the head stops in, and its whole length (0: not shown yet). */
  readonly line: number;
  readonly length: number;
}

/**
 * The lines to show from a head. The line the head stops in is kept when it
 * holds all that line shows before the whole text is in (a long line's cut
 * part); otherwise it waits, empty, with the lines after it.
 */
export function previewOf(head: FileHead): PartialText {
  const shown = splitLines(head.text);
  const line = shown.length;
  const last = shown[line - 1];
  const keep = last.length >= Math.min(head.lastLength, LONG_LINE_CHARS);
  const lines = new Array<string>(Math.max(head.lines, line)).fill('');
  for (let i = 0; i < line - 1; i++) lines[i] = shown[i];
  if (keep) lines[line - 1] = last;
  return { lines, line, length: keep ? head.lastLength : 0 };
}

/** How long a hidden window (whose frames do not come) holds the rest back. */
const PAINT_WAIT_MS = 100;

/** Resolves once two frames have been painted, or soon when frames do not come; at once without a window. */
export function afterPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, PAINT_WAIT_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        setTimeout(resolve, 0);
      }),
    );
  });
}
