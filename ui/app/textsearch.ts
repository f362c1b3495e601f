// Text search across a project, the page's half: the answer's shape (the
// host's `search_text` answers the same), and the line matcher that browser
// mode and the demo project run in the page.
import { eachLine } from './lines';

/** One matching line; column and length of its first match, in UTF-16 code units. */
export interface SearchMatch {
  path: string;
  /** 1-based. */
  line: number;
  /** 1-based, UTF-16 code units into `text`. */
  column: number;
  length: number;
  /** The line without its line break; of a very long line, the part around the match. */
  text: string;
  /** Where `text` starts in the line (UTF-16 code units), when not at its start. */
  textFrom?: number;
}

/** Matches in listing order; `capped` when more lines matched than `results` holds. */
export interface SearchAnswer {
  results: SearchMatch[];
  capped: boolean;
}

/**
 * The host's answer as it crosses the bridge: grouped by file, each file's
 * lines flat as line, column, length, text, line, … — half the size of one
 * object per match, and quicker to parse. The text of a long line's match
 * comes as [where it starts, text].
 */
export interface SearchWire {
  files: { path: string; lines: (number | string | [number, string])[] }[];
  capped: boolean;
}

export function fromWire(wire: SearchWire): SearchAnswer {
  const results: SearchMatch[] = [];
  for (const { path, lines } of wire.files) {
    for (let i = 0; i + 3 < lines.length; i += 4) {
      const text = lines[i + 3] as string | [number, string];
      const match: SearchMatch = {
        path,
        line: lines[i] as number,
        column: lines[i + 1] as number,
        length: lines[i + 2] as number,
        text: typeof text === 'string' ? text : text[1],
      };
      if (typeof text !== 'string') match.textFrom = text[0];
      results.push(match);
    }
  }
  return { results, capped: wire.capped };
}

export interface SearchOptions {
  caseSensitive: boolean;
  regex: boolean;
  maxResults?: number;
}

export const DEFAULT_MAX_RESULTS = 1000;
/** Larger files are not searched, as they are not viewed. */
export const MAX_SEARCH_BYTES = 4_194_304;
/** Of a longer line, the answer holds the part around the match (the host counts bytes, the page code units). */
export const MAX_LINE_TEXT = 2000;
/** What that part keeps before a match lying further into the line than twice this. */
export const MATCH_LEAD = 24;

// Only the characters that need it: under the `u` flag an escape of
// anything else (such as "-") is itself an error.
const SYNTAX = /[.*+?^${}()|[\]\\/]/g;

/**
 * The query as a regular expression for one line. Literal text is escaped;
 * a bad expression fails with "invalid regular expression: <reason>".
 */
export function compileQuery(query: string, options: Pick<SearchOptions, 'caseSensitive' | 'regex'>): RegExp {
  const source = options.regex ? query : query.replace(SYNTAX, '\\$&');
  try {
    return new RegExp(source, options.caseSensitive ? 'u' : 'iu');
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    // "Invalid regular expression: /(/u: Unterminated group" → the reason alone.
    const reason = message.replace(/^Invalid regular expression:\s*(\/.*\/[a-z]*:\s*)?/i, '');
    throw new Error(`invalid regular expression: ${reason}`);
  }
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** The match with its line, or the part of a long line around it (never half a surrogate pair). */
function matchOf(path: string, line: number, content: string, index: number, length: number): SearchMatch {
  const match: SearchMatch = { path, line, column: index + 1, length, text: content };
  if (content.length <= MAX_LINE_TEXT) return match;
  let from = index > MATCH_LEAD * 2 ? index - MATCH_LEAD : 0;
  if (from > 0 && isHighSurrogate(content.charCodeAt(from - 1))) from -= 1;
  let to = Math.min(content.length, Math.min(index + length, index + MAX_LINE_TEXT) + MAX_LINE_TEXT);
  if (to < content.length && isHighSurrogate(content.charCodeAt(to - 1))) to -= 1;
  match.text = content.slice(from, to);
  if (from > 0) match.textFrom = from;
  return match;
}

/** The lines of one file that match, at most `limit`; lines as the code view splits them. */
export function searchLines(path: string, text: string, pattern: RegExp, limit: number): SearchMatch[] {
  const out: SearchMatch[] = [];
  if (limit <= 0) return out;
  eachLine(text, (content, line) => {
    const found = pattern.exec(content);
    if (found) out.push(matchOf(path, line, content, found.index, found[0].length));
    return out.length < limit;
  });
  return out;
}

/** Whether a decoded file is text to search: no NUL character. */
export function isSearchableText(text: string): boolean {
  return !text.includes('\0');
}

/** The failure of a search stopped because a newer one replaced it. */
export function searchAborted(): DOMException {
  return new DOMException('The search was replaced by a newer one.', 'AbortError');
}

/** Reads in flight at once: each waits on the browser, not on this thread, and more in flight hides the wait (64 small files in Chromium: a third quicker than 8). */
const AHEAD = 64;

/**
 * Runs the search over files given in listing order, reading ahead while
 * earlier files are matched; `read` answers null for a file to skip. Stops
 * at the cap, and with an AbortError once `signal` aborts. Each file's
 * matches also go to `onMatches` as soon as it is searched.
 */
export async function searchFiles(
  paths: readonly string[],
  read: (path: string, index: number) => Promise<string | null>,
  query: string,
  options: SearchOptions,
  signal?: AbortSignal,
  onMatches?: (matches: SearchMatch[]) => void,
): Promise<SearchAnswer> {
  const pattern = compileQuery(query, options);
  const max = options.maxResults ?? DEFAULT_MAX_RESULTS;
  const results: SearchMatch[] = [];
  if (query === '') return { results, capped: false };
  const reads: (Promise<string | null> | undefined)[] = [];
  let next = 0;
  const readNext = () => {
    const i = next++;
    reads[i] = read(paths[i], i).catch(() => null);
  };
  while (next < paths.length && next < AHEAD) readNext();
  for (let k = 0; k < paths.length; k++) {
    if (signal?.aborted) throw searchAborted();
    const text = await reads[k];
    reads[k] = undefined;
    if (next < paths.length) readNext();
    if (text === null || text === undefined || !isSearchableText(text)) continue;
    const found = searchLines(paths[k], text, pattern, max + 1 - results.length);
    const capped = results.length + found.length > max;
    if (capped) found.length = max - results.length;
    for (const match of found) results.push(match);
    if (found.length > 0) onMatches?.(found);
    if (capped) return { results, capped: true };
  }
  if (signal?.aborted) throw searchAborted();
  return { results, capped: false };
}
