// What a line is, in one place: "\r\n", a lone "\r" and "\n" each end one.
// The code view, find and the page's project search all count lines this
// way, so a hit's line number opens the line that was searched.

const BREAK = /\r\n?|\n/g;

/**
 * A longer line is shown cut here, with a marker that shows the rest on
 * request, and coloured only up to here: laying out or colouring a
 * megabyte of one line freezes the window for seconds, to show what
 * nobody can see at once. Everything that reads the text (find, the
 * snippet, the export) still reads the whole line.
 */
export const LONG_LINE_CHARS = 10_000;

/** Lines as the code view shows them: a final line break gives a last, empty line. */
export function splitLines(text: string): string[] {
  return text.split(BREAK);
}

/**
 * Calls `visit` with each line's text and 1-based number, in order, until it
 * answers false. A final line break gives no extra empty line: the text
 * "a\n" has one line here, as a search counts it.
 */
export function eachLine(text: string, visit: (line: string, number: number) => boolean): void {
  const re = new RegExp(BREAK.source, 'g');
  let start = 0;
  let number = 1;
  while (start < text.length) {
    re.lastIndex = start;
    const found = re.exec(text);
    const end = found === null ? text.length : found.index;
    if (!visit(text.slice(start, end), number)) return;
    start = found === null ? text.length : end + found[0].length;
    number += 1;
  }
}
