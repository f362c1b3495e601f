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

/** The bonus for a match at `j`: the start of a segment, of a word, or a camel-case hump. */
function boundaryAt(path: string, j: number): number {
  const prev = j === 0 ? '/' : path[j - 1];
  if (prev === '/') return BOUNDARY_SLASH;
  if (prev === '_' || prev === '-' || prev === '.' || prev === ' ') return BOUNDARY_WORD;
  const cur = path[j];
  return isUpper(cur) && (isLower(prev) || isDigit(prev)) ? BOUNDARY_CAMEL : 0;
}

export function prepare(path: string): Candidate {
  const boundary = new Int8Array(path.length);
  const nameStart = path.lastIndexOf('/') + 1;
  for (let j = 0; j < path.length; j++) boundary[j] = boundaryAt(path, j);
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
function isExact(query: string, lower: string): boolean {
  return lower === query || (lower.endsWith(query) && lower[lower.length - query.length - 1] === '/');
}

// The sparse rows of bestScore, two rows side by side (row r at r·width):
// for the query character of a row, the positions it can sit at, ascending,
// with their best score and chunk bonus.
let cellAt = new Int32Array(128);
let cellScore = new Float64Array(128);
let cellChunk = new Int8Array(128);

/**
 * score()'s value without its positions, or NONE: the same table, filled
 * only where the query's characters occur. A cell's best placement of the
 * previous character two or more places back (a gap of g costs GAP_START +
 * g·GAP_EXTEND) is the running best of score − k·GAP_EXTEND over those places.
 */
function bestScore(query: string, path: string, lower: string, nameStart: number): number {
  const m = query.length;
  const n = lower.length;
  if (m === 0) return 0;
  if (cellAt.length < 2 * n) {
    cellAt = new Int32Array(n * 4);
    cellScore = new Float64Array(n * 4);
    cellChunk = new Int8Array(n * 4);
  }
  const at = cellAt;
  const scores = cellScore;
  const chunks = cellChunk;
  const width = at.length >> 1;
  let row = 0; // where the previous row starts
  let count = 0;
  const q0 = query[0];
  for (let j = lower.indexOf(q0); j >= 0; j = lower.indexOf(q0, j + 1)) {
    const b = boundaryAt(path, j);
    at[count] = j;
    scores[count] = MATCH + b + (j >= nameStart ? IN_NAME : 0);
    chunks[count] = b;
    count += 1;
  }
  for (let i = 1; i < m && count > 0; i++) {
    const q = query[i];
    const next = width - row;
    const end = row + count;
    let made = next;
    let p = row; // previous row's cells at or before j - 2 are behind p
    let reach = NONE;
    for (let j = lower.indexOf(q, at[row] + 1); j >= 0; j = lower.indexOf(q, j + 1)) {
      while (p < end && at[p] <= j - 2) {
        const r = scores[p] - at[p] * GAP_EXTEND;
        if (r > reach) reach = r;
        p += 1;
      }
      const b = boundaryAt(path, j);
      const name = j >= nameStart ? IN_NAME : 0;
      const apart = reach <= NONE / 2 ? NONE : reach + GAP_START + (j - 2) * GAP_EXTEND + MATCH + b + name;
      let cell: number;
      let chunkHere: number;
      if (p < end && at[p] === j - 1) {
        const chunkBefore = chunks[p];
        const joined = scores[p] + MATCH + name + Math.max(b, chunkBefore, CONSECUTIVE);
        if (joined >= apart) {
          cell = joined;
          chunkHere = Math.max(b, chunkBefore);
        } else {
          cell = apart;
          chunkHere = b;
        }
      } else if (apart > NONE / 2) {
        cell = apart;
        chunkHere = b;
      } else {
        continue;
      }
      at[made] = j;
      scores[made] = cell;
      chunks[made] = chunkHere;
      made += 1;
    }
    row = next;
    count = made - next;
  }
  let best = NONE;
  for (let k = row; k < row + count; k++) if (scores[k] > best) best = scores[k];
  return best;
}

/** Whether match a ranks after match b: an exact name first, then the higher score, the shorter path, the path. */
function after(aExact: boolean, aScore: number, aPath: string, bExact: boolean, bScore: number, bPath: string): boolean {
  if (aExact !== bExact) return bExact;
  if (aScore !== bScore) return aScore < bScore;
  if (aPath.length !== bPath.length) return aPath.length > bPath.length;
  return aPath > bPath;
}

/**
 * The best `limit` of a stream of matches: a heap with the one that ranks
 * last on top, so most matches are turned away by one comparison.
 */
class Best {
  readonly ids: number[] = [];
  readonly scores: number[] = [];
  readonly exact: boolean[] = [];

  constructor(
    private readonly paths: readonly string[],
    private readonly limit: number,
  ) {}

  private after(x: number, y: number): boolean {
    const { exact, scores, ids, paths } = this;
    return after(exact[x], scores[x], paths[ids[x]], exact[y], scores[y], paths[ids[y]]);
  }

  private swap(x: number, y: number): void {
    const { ids, scores, exact } = this;
    [ids[x], ids[y]] = [ids[y], ids[x]];
    [scores[x], scores[y]] = [scores[y], scores[x]];
    [exact[x], exact[y]] = [exact[y], exact[x]];
  }

  /** Whether a match scoring `score` at most would be turned away. */
  refuses(id: number, score: number, isExact: boolean): boolean {
    const { ids, scores, exact, paths } = this;
    if (ids.length < this.limit) return false;
    return ids.length === 0 || !after(exact[0], scores[0], paths[ids[0]], isExact, score, paths[id]);
  }

  offer(id: number, score: number, isExact: boolean): void {
    const { ids, scores, exact, paths } = this;
    if (ids.length < this.limit) {
      ids.push(id);
      scores.push(score);
      exact.push(isExact);
      for (let at = ids.length - 1; at > 0; ) {
        const up = (at - 1) >> 1;
        if (!this.after(at, up)) break;
        this.swap(at, up);
        at = up;
      }
      return;
    }
    if (ids.length === 0 || !after(exact[0], scores[0], paths[ids[0]], isExact, score, paths[id])) return;
    ids[0] = id;
    scores[0] = score;
    exact[0] = isExact;
    for (let at = 0; ; ) {
      const l = 2 * at + 1;
      const r = l + 1;
      let last = at;
      if (l < ids.length && this.after(l, last)) last = l;
      if (r < ids.length && this.after(r, last)) last = r;
      if (last === at) break;
      this.swap(at, last);
      at = last;
    }
  }

  /** The kept matches, best first. */
  ranked(): number[] {
    const order = this.ids.map((_, k) => k);
    order.sort((x, y) => (this.after(x, y) ? 1 : this.after(y, x) ? -1 : 0));
    return order.map((k) => this.ids[k]);
  }
}

/**
 * Ranks one listing's paths for successive queries. A query that extends
 * the previous one only looks at the paths that matched before; each path
 * is scored without its positions, and only the kept best are placed.
 */
export class Ranker {
  private readonly paths: readonly string[];
  private readonly lower: readonly string[];
  private readonly nameStart: Int32Array;
  private lastQuery = '';
  /** The paths that matched the last query; null for all of them. */
  private lastPool: Int32Array | null = null;

  constructor(paths: readonly string[]) {
    this.paths = paths.slice();
    this.lower = paths.map((p) => p.toLowerCase());
    this.nameStart = Int32Array.from(paths, (p) => p.lastIndexOf('/') + 1);
  }

  get size(): number {
    return this.paths.length;
  }

  /** The best `limit` matches, best first; an empty query keeps the listing's order. */
  rank(rawQuery: string, limit: number): FuzzyMatch[] {
    const query = normalizeQuery(rawQuery);
    const { paths, lower, nameStart } = this;
    if (query === '') {
      this.lastQuery = '';
      this.lastPool = null;
      return paths.slice(0, limit).map((path) => ({ path, score: 0, positions: [] }));
    }
    const pool = query.startsWith(this.lastQuery) ? this.lastPool : null;
    const total = pool === null ? paths.length : pool.length;
    const kept = new Int32Array(total);
    let keptCount = 0;
    const best = new Best(paths, limit);
    // No character scores more than a match at a segment start in the file name.
    const ceiling = query.length * (MATCH + BOUNDARY_SLASH + IN_NAME);
    for (let k = 0; k < total; k++) {
      const id = pool === null ? k : pool[k];
      const text = lower[id];
      if (query.length > text.length || !isSubsequence(query, text)) continue;
      kept[keptCount++] = id;
      const exact = isExact(query, text);
      if (best.refuses(id, ceiling, exact)) continue;
      best.offer(id, bestScore(query, paths[id], text, nameStart[id]), exact);
    }
    this.lastQuery = query;
    this.lastPool = kept.subarray(0, keptCount);
    const out: FuzzyMatch[] = [];
    for (const id of best.ranked()) {
      const match = score(query, prepare(paths[id]));
      if (match !== null) out.push(match);
    }
    return out;
  }
}
