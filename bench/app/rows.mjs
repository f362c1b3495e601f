// Samples → table rows in the form bench/harness.ts emits, plus the goal:
// every app figure is ours / reference (lower is better), medians over
// interleaved rounds with ± half the interquartile range.

export const QUICK = process.env.BENCH_QUICK === '1';

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const lo = Math.floor(at);
  const hi = Math.ceil(at);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - lo);
}

export function cell(label, samples, note) {
  const mid = quantile(samples, 0.5);
  const spread = mid > 0 ? (quantile(samples, 0.75) - quantile(samples, 0.25)) / mid : 0;
  return note === undefined ? { label, value: mid, spread } : { label, value: mid, spread, note };
}

/**
 * One row: `ours` and `reference` are sample lists of the same length (one
 * per round); the ratio of the medians is compared with `goal`.
 */
export function goalRow({ group, title, per, unit = 'ms', ours, reference, referenceLabel, goal, note, oursNote, refNote }) {
  const row = {
    group,
    title,
    unit,
    per,
    compare: true,
    goal,
    cells: [cell('ours', ours, oursNote), cell(referenceLabel, reference, refNote)],
  };
  if (note !== undefined) row.note = note;
  return row;
}

/**
 * One row against several references measured in the same rounds: each
 * `{ label, samples, goal, note }`, goal null when the reference is there
 * for information. `names` heads the reference columns of the group's table.
 */
export function referencesRow({ group, title, per, unit = 'ms', ours, oursNote, references, names }) {
  const goals = references.map((r) => r.goal ?? null);
  const row = {
    group,
    title,
    unit,
    per,
    compare: true,
    goals,
    cells: [cell('ours', ours, oursNote), ...references.map((r) => cell(r.label, r.samples, r.note))],
  };
  const first = goals.find((g) => g !== null);
  if (first !== undefined) row.goal = first;
  if (names !== undefined) row.references = names;
  return row;
}

/** A row that says why a figure is missing. */
export function missingRow({ group, title, why, goal }) {
  return { group, title, unit: 'ms', per: '–', compare: true, goal, missing: why, cells: [] };
}

/** Runs `a` and `b` in turns (A B, B A, …) after `warmup` unmeasured turns of each. */
export async function interleave(rounds, warmup, a, b) {
  const as = [];
  const bs = [];
  for (let i = 0; i < warmup; i++) {
    await a();
    await b();
  }
  for (let i = 0; i < rounds; i++) {
    if (i % 2 === 0) {
      as.push(await a());
      bs.push(await b());
    } else {
      bs.push(await b());
      as.push(await a());
    }
  }
  return [as, bs];
}

export const ROUNDS = QUICK ? { rounds: 1, warmup: 0 } : { rounds: 5, warmup: 1 };
