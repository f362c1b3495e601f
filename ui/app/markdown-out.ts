// Outside text written into review.md so that it stays where it was put: a
// file name, a tag or a snippet cannot open a code block that swallows the
// next heading, and a reviewer's text cannot end the comment it belongs to
// or pose as a heading of its own. The agent reads the file as Markdown.
import { splitLines } from './lines';

/** Text for one line: its line breaks become spaces. */
export function oneLine(text: string): string {
  return text.replace(/\r\n?|\n/g, ' ');
}

function longestRun(text: string, char: string): number {
  let longest = 0;
  let run = 0;
  for (const c of text) {
    run = c === char ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

/** A code span around `text`, with more backticks than any run inside it. */
export function codeSpan(text: string): string {
  const body = oneLine(text);
  const ticks = '`'.repeat(longestRun(body, '`') + 1);
  // A span's content may not begin or end with a backtick, and one space on
  // each side is stripped: pad so the text comes out as it is.
  const pad = /^`|`$/.test(body) || (/^ .* $/.test(body) && body.trim() !== '') ? ' ' : '';
  return `${ticks}${pad}${body}${pad}${ticks}`;
}

/** Opening and closing lines of a code block holding `text`, longer than any fence-like run inside it. */
export function fenceFor(text: string, info = ''): [string, string] {
  // An info string after backticks may not hold a backtick: use tildes then.
  const char = info.includes('`') ? '~' : '`';
  const fence = char.repeat(Math.max(3, longestRun(text, char) + 1));
  return [`${fence}${oneLine(info)}`, fence];
}

const HEADING = /^( {0,3})(#{1,6}(?:[ \t]|$))/;
const UNDERLINE = /^ {0,3}(?:=+|-+)[ \t]*$/;
// The HTML blocks that run on to a closing marker rather than to a blank line.
const LONG_HTML = /^( {0,3})(<(?:script|pre|style|textarea)(?:[ \t>]|$)|<!--|<\?|<![A-Za-z]|<!\[CDATA\[)/i;
const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})(.*)$/;

/**
 * A reviewer's Markdown as lines that stay inside their comment: a heading
 * line (ATX or a setext underline) is escaped so it reads as text, an HTML
 * block that would run past the comment is escaped, and a code block left
 * open is closed. Code blocks the text closes itself are kept as written.
 */
export function containedBlock(text: string): string[] {
  const out: string[] = [];
  let open: { char: string; length: number } | null = null;
  let previousBlank = true;
  for (const line of splitLines(text)) {
    if (open !== null) {
      out.push(line);
      const close = /^ {0,3}(`+|~+)[ \t]*$/.exec(line);
      if (close && close[1][0] === open.char && close[1].length >= open.length) open = null;
      continue;
    }
    const fence = FENCE_OPEN.exec(line);
    if (fence && !(fence[1][0] === '`' && fence[2].includes('`'))) {
      open = { char: fence[1][0], length: fence[1].length };
      out.push(line);
      previousBlank = false;
      continue;
    }
    let safe = line.replace(HEADING, '$1\\$2').replace(LONG_HTML, '$1\\$2');
    if (!previousBlank && UNDERLINE.test(safe)) safe = safe.replace(/[=-]/, '\\$&');
    out.push(safe);
    previousBlank = line.trim() === '';
  }
  if (open !== null) out.push(open.char.repeat(open.length));
  return out;
}
