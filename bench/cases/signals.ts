// The reactive runtime against @preact/signals-core and @vue/reactivity on
// the same three graphs. Each library gets an adapter with the handful of
// operations the graphs need, so the graphs themselves are written once.

import * as preact from '@preact/signals-core';
import * as vue from '@vue/reactivity';
import * as ours from '../../ui/runtime/signals';
import { check, compare, emit, type Contestant, type Row } from '../harness';

interface Box<T> {
  value: T;
}

interface Reactive {
  readonly label: string;
  signal<T>(initial: T): Box<T>;
  computed<T>(fn: () => T): { readonly value: T };
  effect(fn: () => void): () => void;
  batch(fn: () => void): void;
}

const OURS: Reactive = {
  label: 'ours',
  signal: (v) => ours.signal(v),
  computed: (fn) => ours.computed(fn),
  effect: (fn) => ours.effect(fn),
  batch: (fn) => ours.batch(fn),
};

const PREACT: Reactive = {
  label: '@preact/signals-core',
  signal: (v) => preact.signal(v),
  computed: (fn) => preact.computed(fn),
  effect: (fn) => preact.effect(fn),
  batch: (fn) => preact.batch(fn),
};

// @vue/reactivity has no public batch: the Vue runtime batches by giving
// effects a scheduler that queues them and flushing the queue afterwards,
// which is what this adapter does while a batch is open.
let vueQueue: Set<() => void> | null = null;
const VUE: Reactive = {
  label: '@vue/reactivity',
  signal: (v) => vue.shallowRef(v) as Box<typeof v>,
  computed: (fn) => vue.computed(fn),
  effect: (fn) => {
    const runner: vue.ReactiveEffectRunner = vue.effect(fn, {
      scheduler: () => {
        if (vueQueue !== null) vueQueue.add(runner);
        else runner();
      },
    });
    return () => vue.stop(runner);
  },
  batch: (fn) => {
    const outer = vueQueue;
    const queue = outer ?? new Set<() => void>();
    vueQueue = queue;
    try {
      fn();
    } finally {
      vueQueue = outer;
    }
    if (outer === null) for (const run of queue) run();
  },
};

const LIBRARIES: readonly Reactive[] = [OURS, PREACT, VUE];

/** A graph built on one library: the op to time and how many effect runs it has made. */
interface Built {
  readonly op: () => void;
  readonly runs: () => number;
  /** The value the graph's sink saw last, to compare libraries. */
  readonly last: () => number;
}

interface Graph {
  readonly title: string;
  readonly per: string;
  build(lib: Reactive): Built;
}

const FAN_OUT = 1_000;
const WIDE = 10;
const BATCH_SIGNALS = 1_000;
const BATCH_WRITES = 10_000;
const CHAIN = 1_000;
const SMALL_BATCH = 100;

const GRAPHS: readonly Graph[] = [
  {
    title: `one write notifying ${FAN_OUT.toLocaleString('en')} effects`,
    per: 'per write',
    build(lib) {
      const source = lib.signal(0);
      let runs = 0;
      let last = 0;
      for (let i = 0; i < FAN_OUT; i++) {
        lib.effect(() => {
          last = source.value;
          runs++;
        });
      }
      let next = 0;
      return { op: () => void (source.value = ++next), runs: () => runs, last: () => last };
    },
  },
  {
    title: 'diamond: a → b, c → d → effect',
    per: 'per write',
    build(lib) {
      const a = lib.signal(0);
      const b = lib.computed(() => a.value + 1);
      const c = lib.computed(() => a.value * 2);
      const d = lib.computed(() => b.value + c.value);
      let runs = 0;
      let last = 0;
      lib.effect(() => {
        last = d.value;
        runs++;
      });
      let next = 0;
      return { op: () => void (a.value = ++next), runs: () => runs, last: () => last };
    },
  },
  {
    title: `wide diamond: a → ${WIDE} computed → sum → effect`,
    per: 'per write',
    build(lib) {
      const a = lib.signal(0);
      const mids = Array.from({ length: WIDE }, (_, k) => lib.computed(() => a.value + k));
      const sum = lib.computed(() => mids.reduce((s, m) => s + m.value, 0));
      let runs = 0;
      let last = 0;
      lib.effect(() => {
        last = sum.value;
        runs++;
      });
      let next = 0;
      return { op: () => void (a.value = ++next), runs: () => runs, last: () => last };
    },
  },
  {
    title: `chain: a → ${CHAIN.toLocaleString('en')} computed, each from the one before → effect`,
    per: 'per write',
    build(lib) {
      const a = lib.signal(0);
      let tail: { readonly value: number } = a;
      for (let i = 0; i < CHAIN; i++) {
        const prev = tail;
        tail = lib.computed(() => prev.value + 1);
      }
      const end = tail;
      let runs = 0;
      let last = 0;
      lib.effect(() => {
        last = end.value;
        runs++;
      });
      let next = 0;
      return { op: () => void (a.value = ++next), runs: () => runs, last: () => last };
    },
  },
  {
    title: `${SMALL_BATCH} signals written once each in one batch, one effect each`,
    per: 'per batch',
    build(lib) {
      const signals = Array.from({ length: SMALL_BATCH }, () => lib.signal(0));
      const seen = new Float64Array(SMALL_BATCH);
      let runs = 0;
      signals.forEach((s, k) => {
        lib.effect(() => {
          seen[k] = s.value;
          runs++;
        });
      });
      let next = 0;
      const op = (): void =>
        lib.batch(() => {
          next++;
          for (let k = 0; k < SMALL_BATCH; k++) signals[k]!.value = next;
        });
      return { op, runs: () => runs, last: () => seen.reduce((a, b) => a + b, 0) };
    },
  },
  {
    title: `${SMALL_BATCH} signals written in one batch, one effect reading them all`,
    per: 'per batch',
    build(lib) {
      const signals = Array.from({ length: SMALL_BATCH }, () => lib.signal(0));
      let runs = 0;
      let last = 0;
      lib.effect(() => {
        let sum = 0;
        for (let k = 0; k < SMALL_BATCH; k++) sum += signals[k]!.value;
        last = sum;
        runs++;
      });
      let next = 0;
      const op = (): void =>
        lib.batch(() => {
          next++;
          for (let k = 0; k < SMALL_BATCH; k++) signals[k]!.value = next;
        });
      return { op, runs: () => runs, last: () => last };
    },
  },
  {
    title: `${BATCH_WRITES.toLocaleString('en')} writes to ${BATCH_SIGNALS.toLocaleString('en')} signals in one batch, one effect each`,
    per: 'per batch',
    build(lib) {
      const signals = Array.from({ length: BATCH_SIGNALS }, () => lib.signal(0));
      // Libraries flush in different orders, so compare what all effects saw.
      const seen = new Float64Array(BATCH_SIGNALS);
      let runs = 0;
      signals.forEach((s, k) => {
        lib.effect(() => {
          seen[k] = s.value;
          runs++;
        });
      });
      let next = 0;
      const op = (): void =>
        lib.batch(() => {
          for (let k = 0; k < BATCH_WRITES; k++) signals[k % BATCH_SIGNALS]!.value = ++next;
        });
      return { op, runs: () => runs, last: () => seen.reduce((a, b) => a + b, 0) };
    },
  },
];

/** Effect runs caused by one op, after the setup's own first runs. */
function runsPerOp(graph: Graph, lib: Reactive): { runs: number; last: number } {
  const g = graph.build(lib);
  const before = g.runs();
  g.op();
  g.op();
  return { runs: (g.runs() - before) / 2, last: g.last() };
}

const rows: Row[] = [];
for (const graph of GRAPHS) {
  const probes = LIBRARIES.map((lib) => runsPerOp(graph, lib));
  const reference = probes[1]!;
  for (const p of probes) check(graph.title, p.last === reference.last, `sink saw ${p.last} vs ${reference.last}`);
  const contestants: Contestant[] = LIBRARIES.map((lib) => ({ label: lib.label, op: graph.build(lib).op }));
  const cells = compare(contestants);
  // Read the ratio with this column: where ours runs an effect more often
  // (once per changed input, behind a diamond), it does more work per write.
  const runs = { header: `effect runs per write or batch (${LIBRARIES.map((l) => l.label).join(' / ')})`, value: probes.map((p) => String(p.runs)).join(' / ') };
  rows.push({ group: 'signals', title: graph.title, unit: 'ms', per: graph.per, compare: true, cells, columns: [runs] });
  process.stderr.write(`  signals: ${graph.title}\n`);
}
emit(rows);
