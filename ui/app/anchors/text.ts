// A file's text as lines, without making a string per line. Splitting a
// large text into a list of strings is cheap, but WebKit resolves each of
// those strings the first time one of its characters is read, which over
// 39,000 lines costs more than the whole check may take; so the check works
// on the one text and a table of where each line starts. Lines break where
// the code view breaks them: at "\r\n", "\r" and "\n".

import { isSpace } from '../text';

// `trimEnd` removes exactly the characters of the `\s` class.
export { isSpace };

/** The text and its line table. */
export interface FileText {
  readonly text: string;
  /** Lines; a final line break yields a last, empty line. */
  readonly count: number;
  /** starts[i]: where line i (0-based) begins; starts[count] is one past the end, as after a line break. */
  readonly starts: Int32Array;
}

function grow(starts: Int32Array<ArrayBuffer>, n: number): Int32Array<ArrayBuffer> {
  if (n < starts.length) return starts;
  const bigger = new Int32Array(starts.length * 2);
  bigger.set(starts);
  return bigger;
}

/** The line table of `text`: native searches for the breaks, no character loop. */
export function fileText(text: string): FileText {
  let starts: Int32Array<ArrayBuffer> = new Int32Array(Math.max(16, (text.length >> 5) + 16));
  let n = 0;
  starts[n++] = 0;
  // A "\r" not followed by "\n" breaks a line too (and a "\r\n" only once).
  const lone = text.includes('\r') && /\r(?!\n)/.test(text);
  const br = lone ? /\r\n|\r|\n/g : null;
  if (br === null) {
    // "\r\n" breaks at its "\n"; the "\r" left at the line's end is trailing white space.
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
      starts = grow(starts, n + 1);
      starts[n++] = at + 1;
    }
  } else {
    for (let m = br.exec(text); m !== null; m = br.exec(text)) {
      starts = grow(starts, n + 1);
      starts[n++] = m.index + m[0].length;
    }
  }
  starts = grow(starts, n + 1);
  starts[n] = text.length + 1;
  return { text, count: n, starts };
}

/** Where line i's content ends, its line break and trailing white space left out. */
export function trimmedEnd(f: FileText, i: number): number {
  const start = f.starts[i];
  let end = f.starts[i + 1] - 1;
  // After "\r\n" the "\n" is gone; the "\r" is white space, trimmed below.
  while (end > start && isSpace(f.text.charCodeAt(end - 1))) end--;
  return end;
}

/** Whether line i reads as `want` (a line without trailing white space). */
export function lineIs(f: FileText, i: number, want: string): boolean {
  const start = f.starts[i];
  if (trimmedEnd(f, i) - start !== want.length) return false;
  // Character by character: startsWith at an offset into a large text is far slower.
  const t = f.text;
  for (let k = 0; k < want.length; k++) if (t.charCodeAt(start + k) !== want.charCodeAt(k)) return false;
  return true;
}

/** Line i without trailing white space. */
export function lineAt(f: FileText, i: number): string {
  return f.text.slice(f.starts[i], trimmedEnd(f, i));
}

// A key of a line (without trailing white space): its length and its
// characters at a stride that reads sixteen to thirty of them (every one of
// a short line's). Equal lines have
// equal keys; a key match is then checked against the text itself. Lines of
// one length that share their first, middle and last characters abound in
// code, so fewer characters make the lines that share a key many, and each
// of those is a candidate compared in full.
const SAMPLES = 16;

function keyOf(t: string, start: number, length: number): number {
  let h = Math.imul(length, 0x9e3779b1);
  if (length === 0) return h;
  const step = length > SAMPLES ? (length / SAMPLES) | 0 : 1;
  const end = start + length;
  for (let at = start; at < end; at += step) h = Math.imul(h ^ t.charCodeAt(at), 0x85ebca6b);
  return (Math.imul(h ^ (h >>> 15), 0xc2b2ae35) ^ t.charCodeAt(end - 1)) | 0;
}

export function lineKey(f: FileText, i: number): number {
  const start = f.starts[i];
  return keyOf(f.text, start, trimmedEnd(f, i) - start);
}

export function stringKey(line: string): number {
  return keyOf(line, 0, line.length);
}
