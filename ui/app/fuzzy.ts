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

/**
 * Lower case, one UTF-16 unit for one, so that indices into it are indices
 * into the path. A character whose lower case is longer ("İ" → "i̇") keeps
 * the first unit of it.
 */
export function foldCase(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let out = '';
  for (let i = 0; i < text.length; i++) out += text[i].toLowerCase()[0];
  return out;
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
  return { path, lower: foldCase(path), boundary, nameStart };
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
  return foldCase(query).replace(/\s+/g, '').replaceAll('\\', '/');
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
  // The one that ranks last, once the heap is full: what a newcomer must beat.
  private worstExact = false;
  private worstScore = 0;
  private worstLength = 0;
  private worstPath = '';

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

  get full(): boolean {
    return this.ids.length >= this.limit;
  }

  /** Whether a match scoring `score` at most, with a path `length` long, would be turned away. */
  refuses(id: number, length: number, score: number, isExact: boolean): boolean {
    if (this.ids.length < this.limit) return false;
    if (this.limit === 0) return true;
    if (this.worstExact !== isExact) return this.worstExact;
    if (this.worstScore !== score) return this.worstScore > score;
    if (this.worstLength !== length) return this.worstLength < length;
    return this.worstPath < this.paths[id];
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
      if (ids.length === this.limit) this.noteWorst();
      return;
    }
    if (this.refuses(id, paths[id].length, score, isExact)) return;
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
    this.noteWorst();
  }

  private noteWorst(): void {
    this.worstExact = this.exact[0];
    this.worstScore = this.scores[0];
    this.worstPath = this.paths[this.ids[0]];
    this.worstLength = this.worstPath.length;
  }

  /** The kept matches, best first. */
  ranked(): number[] {
    const order = this.ids.map((_, k) => k);
    order.sort((x, y) => (this.after(x, y) ? 1 : this.after(y, x) ? -1 : 0));
    return order.map((k) => this.ids[k]);
  }
}

/**
 * The most `query` (normalized, not empty) can score in a path whose file
 * name starts at `nameStart`: every character at a segment start, and as
 * many as can lie in the file name there. Those form a tail of the query,
 * found by placing its characters from the end, each as late as it goes.
 */
function scoreBound(query: string, lower: string, nameStart: number): number {
  let inName = 0;
  let at = lower.length;
  for (let i = query.length - 1; i >= 0 && at > nameStart; i--) {
    at = lower.lastIndexOf(query[i], at - 1);
    if (at < nameStart) break;
    inName += 1;
  }
  return query.length * (MATCH + BOUNDARY_SLASH) + inName * IN_NAME;
}

// Where each kind of character first and last occurs in a lower-cased path,
// so that most paths are kept or dropped for a typed character without a
// look at their text. A kind is a letter or one of "/._-" (exact), or all
// digits, or everything else (a hint only: the text decides).
const KINDS = 32;
const KIND = new Uint8Array(128).fill(31);
for (let c = 97; c <= 122; c++) KIND[c] = c - 97;
KIND[47] = 26; // "/"
KIND[46] = 27; // "."
KIND[95] = 28; // "_"
KIND[45] = 29; // "-"
for (let c = 48; c <= 57; c++) KIND[c] = 30;
const EXACT_KINDS = 30;
/** A place past what a byte holds: look at the text. */
const FAR = 255;

const kindOf = (c: number): number => (c < 128 ? KIND[c] : 31);

/**
 * Each path's first and last place of each kind, one plus the index (0:
 * none; FAR: too far along to say), two bytes a kind.
 */
function placesOf(paths: readonly string[], lower: readonly string[]): Uint8Array {
  const places = new Uint8Array(paths.length * 2 * KINDS);
  for (let id = 0; id < paths.length; id++) {
    const text = lower[id];
    const base = id * 2 * KINDS;
    for (let j = 0; j < text.length; j++) {
      const at = base + 2 * kindOf(text.charCodeAt(j));
      const place = j < FAR - 1 ? j + 1 : FAR;
      if (places[at] === 0) places[at] = place;
      places[at + 1] = place;
    }
  }
  return places;
}

// Paths by the first two characters of their lower-cased file name, so the
// files whose name starts with a query are found without a look at the rest.
// A character past ASCII counts as 127; a one-character name's second is 0.
const NAME_KEYS = 128 * 128;
const nameKey = (c0: number, c1: number): number => (c0 < 128 ? c0 : 127) * 128 + (c1 < 128 ? c1 : 127);

/** Paths at least this long are counted together when byName looks for the shortest. */
const LONG = 1024;

interface NameIndex {
  /** Path ids in order of their key. */
  ids: Int32Array;
  /** Where each key's ids start in `ids`; one more entry for the end. */
  starts: Int32Array;
}

function nameIndexOf(lower: readonly string[], nameStart: Int32Array): NameIndex {
  const keys = new Int32Array(lower.length);
  const starts = new Int32Array(NAME_KEYS + 1);
  for (let id = 0; id < lower.length; id++) {
    const text = lower[id];
    const at = nameStart[id];
    const key = nameKey(text.charCodeAt(at) || 0, at + 1 < text.length ? text.charCodeAt(at + 1) : 0);
    keys[id] = key;
    starts[key + 1] += 1;
  }
  for (let k = 0; k < NAME_KEYS; k++) starts[k + 1] += starts[k];
  const ids = new Int32Array(lower.length);
  const next = starts.slice(0, NAME_KEYS);
  for (let id = 0; id < lower.length; id++) ids[next[keys[id]]++] = id;
  return { ids, starts };
}

/**
 * Ranks one listing's paths for successive queries.
 *
 * A match scores the most a query can (every character a segment start in
 * the file name) exactly when the file name starts with the query. When at
 * least `limit` names do, the best are among them and the files whose
 * names start alike are all that is looked at (see NameIndex).
 *
 * Otherwise the paths are scanned. A query that extends the one last
 * scanned only looks at the paths that matched it, from where its earliest
 * placement ended; most are kept or dropped by where each kind of character
 * first and last occurs in them, a path that cannot beat the worst kept
 * match is not scored, each path is scored without its positions, and only
 * the kept best are placed.
 */
export class Ranker {
  private readonly paths: readonly string[];
  private readonly lower: readonly string[];
  private readonly nameStart: Int32Array;
  private readonly lengths: Int32Array;
  /** Made on the first query (see placesOf). */
  private places: Uint8Array | null = null;
  /** Made on the first query (see NameIndex). */
  private names: NameIndex | null = null;
  /** The query last scanned for. */
  private lastQuery = '';
  /** The paths that matched the last query scanned for; null for all of them. */
  private lastPool: Int32Array | null = null;
  /** For each of them, where that query's earliest placement put its last character. */
  private lastEnds: Int32Array | null = null;
  /** Scratch for byName: the ids of the names that start with the query, and how many paths of each length. */
  private matched = new Int32Array(0);
  private readonly byLength = new Int32Array(LONG + 1);
  /** The last query answered from the file names while its pool is not made (see settle). */
  private unscanned: string | null = null;
  /**
   * Two pools' room, made on the first query and reused: a keystroke reads
   * one while it fills the other, and allocates nothing the size of the listing.
   */
  private room: Int32Array[] = [];

  constructor(paths: readonly string[]) {
    this.paths = paths.slice();
    this.lower = paths.map(foldCase);
    this.nameStart = Int32Array.from(paths, (p) => p.lastIndexOf('/') + 1);
    this.lengths = Int32Array.from(paths, (p) => p.length);
  }

  get size(): number {
    return this.paths.length;
  }

  /** Makes the tables the first query needs, so that it need not: for idle time after the list opens. */
  warm(): void {
    this.places ??= placesOf(this.paths, this.lower);
    this.names ??= nameIndexOf(this.lower, this.nameStart);
  }

  /**
   * Makes the pool of the last query answered from the file names, so that
   * a query extending it looks at its matches alone: for idle time after
   * that answer is painted.
   */
  settle(): void {
    const query = this.unscanned;
    this.unscanned = null;
    if (query !== null) this.scan(query, 0);
  }

  /** The best `limit` matches, best first; an empty query keeps the listing's order. */
  rank(rawQuery: string, limit: number): FuzzyMatch[] {
    const query = normalizeQuery(rawQuery);
    const { paths } = this;
    if (query === '') {
      this.unscanned = null;
      this.lastQuery = '';
      this.lastPool = null;
      this.lastEnds = null;
      return paths.slice(0, limit).map((path) => ({ path, score: 0, positions: [] }));
    }
    let best = this.byName(query, limit);
    if (best !== null) this.unscanned = query;
    else {
      this.unscanned = null;
      best = this.scan(query, limit);
    }
    const out: FuzzyMatch[] = [];
    for (const id of best.ranked()) {
      const match = score(query, prepare(paths[id]));
      if (match !== null) out.push(match);
    }
    return out;
  }

  /**
   * The best `limit` for `query` when at least that many file names start
   * with it, or null. The pool of the last scan is kept: it still holds
   * every path the next query can match if that one extends the scanned one.
   */
  private byName(query: string, limit: number): Best | null {
    if (query.includes('/')) return null;
    const { paths, lower, nameStart, lengths } = this;
    const { ids, starts } = (this.names ??= nameIndexOf(lower, nameStart));
    const c0 = query.charCodeAt(0);
    const from = starts[nameKey(c0, query.length > 1 ? query.charCodeAt(1) : 0)];
    const to = query.length > 1 ? starts[nameKey(c0, query.charCodeAt(1)) + 1] : starts[nameKey(c0, 0) + 128];
    if (to - from < limit) return null;
    const best = new Best(paths, limit);
    const m = query.length;
    const ceiling = m * (MATCH + BOUNDARY_SLASH + IN_NAME);
    // The key says all of a query of up to two characters, unless one is past ASCII.
    const keyed = m <= 2 && c0 < 127 && (m === 1 || query.charCodeAt(1) < 127);
    // They all score alike: the shortest paths win, so only those at most as
    // long as the limit-th shortest are offered, and exact names.
    if (this.matched.length < to - from) this.matched = new Int32Array(to - from);
    const matched = this.matched;
    const byLength = this.byLength;
    let count = 0;
    for (let k = from; k < to; k++) {
      const id = ids[k];
      if (!keyed && !lower[id].startsWith(query, nameStart[id])) continue;
      matched[count++] = id;
      byLength[Math.min(lengths[id], LONG)] += 1;
    }
    let longest = 0;
    for (let seen = 0; longest < LONG && seen + byLength[longest] < limit; longest++) seen += byLength[longest];
    byLength.fill(0);
    if (count < limit) return null;
    if (longest === LONG) longest = Infinity;
    for (let k = 0; k < count; k++) {
      const id = matched[k];
      const length = lengths[id];
      // Without a "/" in the query, an exact match is a file name equal to it.
      const exact = length - nameStart[id] === m;
      if (length <= longest || exact) best.offer(id, ceiling, exact);
    }
    return best;
  }

  /** The best `limit` for `query` from a pass over the paths (see the class comment). */
  private scan(query: string, limit: number): Best {
    const { paths, lower, nameStart, lengths } = this;
    const places = (this.places ??= placesOf(paths, lower));
    const extends_ = this.lastPool !== null && query.startsWith(this.lastQuery);
    const pool = extends_ ? this.lastPool : null;
    const ends = extends_ ? this.lastEnds : null;
    // The characters already placed in every pooled path.
    const placed = extends_ ? this.lastQuery.length : 0;
    const m = query.length;
    const total = pool === null ? paths.length : pool.length;
    if (this.room.length === 0) this.room = [0, 1, 2, 3].map(() => new Int32Array(paths.length));
    // The half of the room the pool read from does not hold.
    const side = pool !== null && pool.buffer === this.room[0].buffer ? 2 : 0;
    const kept = this.room[side];
    const keptEnds = this.room[side + 1];
    let keptCount = 0;
    const best = new Best(paths, limit);
    // The kinds of the characters to place, and of the last one (an exact name ends with it).
    const kinds = new Int32Array(m);
    for (let i = 0; i < m; i++) kinds[i] = kindOf(query.charCodeAt(i));
    const lastKind = 2 * kinds[m - 1] + 1;
    // No character scores more than a match at a segment start in the file name.
    const ceiling = m * (MATCH + BOUNDARY_SLASH + IN_NAME);
    for (let k = 0; k < total; k++) {
      const id = pool === null ? k : pool[k];
      const base = id * 2 * KINDS;
      // The earliest placement: if the query fits at all, it fits this way.
      let at = ends === null ? -1 : ends[k];
      let i = placed;
      for (; i < m; i++) {
        const kind = kinds[i];
        const first = places[base + 2 * kind];
        const last = places[base + 2 * kind + 1];
        if (kind < EXACT_KINDS && last !== FAR) {
          if (last <= at + 1) break; // none after the previous character
          if (first > at + 1 && first !== FAR) {
            at = first - 1;
            continue;
          }
        } else if (last === 0) {
          break;
        }
        at = lower[id].indexOf(query[i], at + 1);
        if (at < 0) break;
      }
      if (i < m) continue;
      kept[keptCount] = id;
      keptEnds[keptCount] = at;
      keptCount += 1;
      const length = lengths[id];
      // An exact name ends with the query's last character.
      const endsAlike = places[base + lastKind];
      const exact = (endsAlike === FAR || endsAlike === length) && isExact(query, lower[id]);
      if (best.refuses(id, length, ceiling, exact)) continue;
      const text = lower[id];
      if (best.full && best.refuses(id, length, scoreBound(query, text, nameStart[id]), exact)) continue;
      best.offer(id, bestScore(query, paths[id], text, nameStart[id]), exact);
    }
    this.lastQuery = query;
    this.lastPool = kept.subarray(0, keptCount);
    this.lastEnds = keptEnds.subarray(0, keptCount);
    return best;
  }
}
