// Fuzzy matching of a typed fragment against file paths, for quick open.
// The query's characters must appear in the path in order (any case). Among
// all ways to place them, the best scores highest: characters at the start
// of a path segment or word, in the file name, and next to each other win;
// gaps cost a little. Pure: no DOM, no signals.

export interface FuzzyMatch {
  path: string;
  score: number;
  /** UTF-16 indices into `path` of the matched characters, ascending. */
  positions: number[];
}

const MATCH = 16;
const GAP_START = -5;
const GAP_EXTEND = -1;
// A character right after the previous one scores at least this, or the
// bonus of the segment start its run began at, whichever is more.
const CONSECUTIVE = 5;
const IN_NAME = 4;
const BOUNDARY_SLASH = 10;
const BOUNDARY_WORD = 8;
const BOUNDARY_CAMEL = 7;
const NONE = -1e9;

/** One path prepared once per listing: lower-cased, with the boundary bonus of each position. */
export interface Candidate {
  path: string;
  lower: string;
  boundary: Int8Array;
  /** Index where the file name (last segment) starts. */
  nameStart: number;
}

const isLower = (c: string) => c >= 'a' && c <= 'z';
const isUpper = (c: string) => c >= 'A' && c <= 'Z';
const isDigit = (c: string) => c >= '0' && c <= '9';

export function prepare(path: string): Candidate {
  const boundary = new Int8Array(path.length);
  const nameStart = path.lastIndexOf('/') + 1;
  for (let j = 0; j < path.length; j++) {
    const prev = j === 0 ? '/' : path[j - 1];
    const cur = path[j];
    let b = 0;
    if (prev === '/') b = BOUNDARY_SLASH;
    else if (prev === '_' || prev === '-' || prev === '.' || prev === ' ') b = BOUNDARY_WORD;
    else if (isUpper(cur) && (isLower(prev) || isDigit(prev))) b = BOUNDARY_CAMEL;
    boundary[j] = b;
  }
  return { path, lower: path.toLowerCase(), boundary, nameStart };
}

/** Whether the query's characters occur in order (the cheap test before scoring). */
function isSubsequence(query: string, lower: string): boolean {
  let at = 0;
  for (let i = 0; i < query.length; i++) {
    at = lower.indexOf(query[i], at);
    if (at < 0) return false;
    at += 1;
  }
  return true;
}

// Scratch tables, grown as needed and reused between calls.
let scores = new Float64Array(0);
let from = new Int32Array(0);
let chunk = new Int8Array(0);

/**
 * The best placement of `query` (already lower-cased, no spaces) in the
 * candidate, or null when it does not occur in order.
 */
export function score(query: string, candidate: Candidate): FuzzyMatch | null {
  const { lower, boundary, nameStart, path } = candidate;
  const m = query.length;
  const n = lower.length;
  if (m === 0) return { path, score: 0, positions: [] };
  if (m > n || !isSubsequence(query, lower)) return null;
  if (scores.length < m * n) {
    scores = new Float64Array(m * n * 2);
    from = new Int32Array(m * n * 2);
    chunk = new Int8Array(m * n * 2);
  }
  // scores[i*n+j]: best score with query[i] placed at j; from: where query[i-1]
  // sat; chunk: the best boundary bonus of the run of adjacent matches ending there.
  for (let i = 0; i < m; i++) {
    const row = i * n;
    const prevRow = row - n;
    const q = query[i];
    let run = NONE; // best earlier placement, gap penalty included
    let runAt = -1;
    for (let j = 0; j < n; j++) {
      if (i > 0 && j >= 2) {
        const extended = run + GAP_EXTEND;
        const opened = scores[prevRow + j - 2] + GAP_START;
        if (opened >= extended) {
          run = opened;
          runAt = j - 2;
        } else {
          run = extended;
        }
      }
      if (lower[j] !== q || j < i) {
        scores[row + j] = NONE;
        continue;
      }
      const name = j >= nameStart ? IN_NAME : 0;
      const fresh = MATCH + boundary[j] + name;
      if (i === 0) {
        scores[row + j] = fresh;
        from[row + j] = -1;
        chunk[row + j] = boundary[j];
        continue;
      }
      const before = j >= 1 ? scores[prevRow + j - 1] : NONE;
      const joined =
        before <= NONE / 2 ? NONE : before + MATCH + name + Math.max(boundary[j], chunk[prevRow + j - 1], CONSECUTIVE);
      const apart = run <= NONE / 2 ? NONE : run + fresh;
      if (joined <= NONE / 2 && apart <= NONE / 2) {
        scores[row + j] = NONE;
      } else if (joined >= apart) {
        scores[row + j] = joined;
        from[row + j] = j - 1;
        chunk[row + j] = Math.max(boundary[j], chunk[prevRow + j - 1]);
      } else {
        scores[row + j] = apart;
        from[row + j] = runAt;
        chunk[row + j] = boundary[j];
      }
    }
  }
  const last = (m - 1) * n;
  let best = NONE;
  let bestAt = -1;
  for (let j = m - 1; j < n; j++) {
    if (scores[last + j] > best) {
      best = scores[last + j];
      bestAt = j;
    }
  }
  if (bestAt < 0) return null;
  const positions = new Array<number>(m);
  for (let i = m - 1, j = bestAt; i >= 0; i--) {
    positions[i] = j;
    j = from[i * n + j];
  }
  return { path, score: best, positions };
}

/** The query as matched: lower-cased, spaces dropped, a backslash read as "/" (a path copied on Windows). */
export function normalizeQuery(query: string): string {
  return query.toLowerCase().replace(/\s+/g, '').replaceAll('\\', '/');
}

/** Whether the query names the file exactly: its whole name, or its path's last segments. */
function isExact(query: string, candidate: Candidate): boolean {
  const { lower } = candidate;
  return lower === query || (lower.endsWith(query) && lower[lower.length - query.length - 1] === '/');
}

interface Ranked {
  match: FuzzyMatch;
  exact: boolean;
}

function byRank(a: Ranked, b: Ranked): number {
  if (a.exact !== b.exact) return a.exact ? -1 : 1;
  const x = a.match;
  const y = b.match;
  return y.score - x.score || x.path.length - y.path.length || (x.path < y.path ? -1 : x.path > y.path ? 1 : 0);
}

/**
 * Ranks one listing's paths for successive queries. A query that extends
 * the previous one only re-scores the paths that matched before.
 */
export class Ranker {
  private readonly all: Candidate[];
  private lastQuery = '';
  private lastPool: Candidate[];

  constructor(paths: readonly string[]) {
    this.all = paths.map(prepare);
    this.lastPool = this.all;
  }

  get size(): number {
    return this.all.length;
  }

  /** The best `limit` matches, best first; an empty query keeps the listing's order. */
  rank(rawQuery: string, limit: number): FuzzyMatch[] {
    const query = normalizeQuery(rawQuery);
    if (query === '') {
      this.lastQuery = '';
      this.lastPool = this.all;
      return this.all.slice(0, limit).map((c) => ({ path: c.path, score: 0, positions: [] }));
    }
    const pool = query.startsWith(this.lastQuery) ? this.lastPool : this.all;
    const matches: Ranked[] = [];
    const kept: Candidate[] = [];
    for (const candidate of pool) {
      const found = score(query, candidate);
      if (found === null) continue;
      matches.push({ match: found, exact: isExact(query, candidate) });
      kept.push(candidate);
    }
    this.lastQuery = query;
    this.lastPool = kept;
    return matches
      .sort(byRank)
      .slice(0, limit)
      .map((r) => r.match);
  }
}
