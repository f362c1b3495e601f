// A small timing harness: each contestant is warmed up, then measured in
// interleaved rounds (the order rotates every round, so a slow patch of the
// shared machine hits everyone alike) and summarised by its median.

import { performance } from 'node:perf_hooks';

export interface Contestant {
  readonly label: string;
  /** One unit of work; what a unit is ("one write", "1,000 renders") is the row's `per`. */
  readonly op: () => void;
}

export interface Cell {
  readonly label: string;
  /** Milliseconds per op, or bytes for memory rows. */
  readonly value: number;
  /** (p75 − p25) / median over the rounds; absent for one-shot figures. */
  readonly spread?: number;
  readonly note?: string;
}

export interface Row {
  readonly group: string;
  readonly title: string;
  readonly unit: 'ms' | 'bytes';
  /** What one measured value covers, e.g. "per write". */
  readonly per: string;
  /** With `compare`, the first cell is ours and every other cell a reference. */
  readonly compare: boolean;
  readonly cells: readonly Cell[];
  readonly note?: string;
  /** Further columns after the figures, e.g. how many effect runs an op caused. */
  readonly columns?: readonly { readonly header: string; readonly value: string }[];
  /** Page rows: the most that ours / reference may be, for every reference. */
  readonly atMost?: number;
  /** App rows: the most that ours / reference may be (the first reference). */
  readonly goal?: number;
  /**
   * App rows with more than one reference: the goal against each (null: the
   * reference is there for information); `goal` is then the first of them.
   */
  readonly goals?: readonly (number | null)[];
  /** App rows: the table's name for each reference column, from the group's first row. */
  readonly references?: readonly string[];
  /** App rows: why the figure is missing. */
  readonly missing?: string;
}

export interface Options {
  readonly warmupMs: number;
  readonly sampleMs: number;
  readonly rounds: number;
}

// BENCH_QUICK=1 trades precision for a fast smoke run of the whole suite.
const QUICK = process.env.BENCH_QUICK === '1';

export const DEFAULTS: Options = QUICK
  ? { warmupMs: 20, sampleMs: 5, rounds: 3 }
  : { warmupMs: 200, sampleMs: 25, rounds: 15 };

export function median(values: readonly number[]): number {
  return quantile(values, 0.5);
}

function quantile(values: readonly number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const lo = Math.floor(at);
  const hi = Math.ceil(at);
  return sorted[lo]! + (sorted[hi]! - sorted[lo]!) * (at - lo);
}

/** How many ops fill one sample, from a warm-up of about `warmupMs`. */
function calibrate(op: () => void, warmupMs: number, sampleMs: number): number {
  let ops = 0;
  const start = performance.now();
  let elapsed = 0;
  // At least three ops, so the first (cold) one does not set the pace alone.
  while (ops < 3 || elapsed < warmupMs) {
    op();
    ops++;
    elapsed = performance.now() - start;
  }
  return Math.max(1, Math.round(sampleMs / (elapsed / ops)));
}

/** Measures every contestant; cells come back in the contestants' order. */
export function compare(contestants: readonly Contestant[], options: Partial<Options> = {}): Cell[] {
  const { warmupMs, sampleMs, rounds } = { ...DEFAULTS, ...options };
  const batch = contestants.map((c) => calibrate(c.op, warmupMs, sampleMs));
  const samples: number[][] = contestants.map(() => []);
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < contestants.length; k++) {
      const j = (r + k) % contestants.length;
      const { op } = contestants[j]!;
      const n = batch[j]!;
      const t0 = performance.now();
      for (let i = 0; i < n; i++) op();
      samples[j]!.push((performance.now() - t0) / n);
    }
  }
  return contestants.map((c, j) => {
    const s = samples[j]!;
    const mid = median(s);
    return { label: c.label, value: mid, spread: mid > 0 ? (quantile(s, 0.75) - quantile(s, 0.25)) / mid : 0 };
  });
}

/** Stops the run when two contestants disagree on what an op computes. */
export function check(what: string, ok: boolean, detail = ''): void {
  if (!ok) throw new Error(`bench: ${what} disagrees between contestants${detail ? ` (${detail})` : ''}`);
}

const MARK = 'BENCH_ROWS ';

/** Hands the rows to the runner on stdout; everything else a case prints is for people. */
export function emit(rows: readonly Row[]): void {
  process.stdout.write(MARK + JSON.stringify(rows) + '\n');
}

export function parseRows(stdout: string): Row[] {
  const rows: Row[] = [];
  for (const line of stdout.split('\n')) {
    if (line.startsWith(MARK)) rows.push(...(JSON.parse(line.slice(MARK.length)) as Row[]));
  }
  return rows;
}
