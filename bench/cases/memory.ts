// Heap held by 100k signals, alone and each with one effect reading it.
// Needs --expose-gc: the heap is measured after a full collection, with the
// objects still reachable, and compared with the heap before they were made.

import * as preact from '@preact/signals-core';
import * as vue from '@vue/reactivity';
import * as ours from '../../ui/runtime/signals';
import { emit, median, type Row } from '../harness';

const gc = (globalThis as { gc?: () => void }).gc;
if (gc === undefined) throw new Error('memory.ts needs node --expose-gc');

const COUNT = 100_000;

interface Maker {
  readonly label: string;
  signal(): unknown;
  signalWithEffect(): unknown;
}

const MAKERS: readonly Maker[] = [
  {
    label: 'ours',
    signal: () => ours.signal(0),
    signalWithEffect: () => {
      const s = ours.signal(0);
      return [s, ours.effect(() => s.value)];
    },
  },
  {
    label: '@preact/signals-core',
    signal: () => preact.signal(0),
    signalWithEffect: () => {
      const s = preact.signal(0);
      return [s, preact.effect(() => void s.value)];
    },
  },
  {
    label: '@vue/reactivity',
    signal: () => vue.shallowRef(0),
    signalWithEffect: () => {
      const s = vue.shallowRef(0);
      return [s, vue.effect(() => s.value)];
    },
  },
];

/** Bytes per item that stay on the heap while `COUNT` items are held. */
function bytesPer(make: () => unknown): number {
  gc!();
  gc!();
  const before = process.memoryUsage().heapUsed;
  const held = new Array<unknown>(COUNT);
  for (let i = 0; i < COUNT; i++) held[i] = make();
  gc!();
  gc!();
  const after = process.memoryUsage().heapUsed;
  // Keeps `held` alive until after the measurement.
  if (held.length !== COUNT) throw new Error('unreachable');
  return (after - before) / COUNT;
}

const KINDS = [
  { title: `${COUNT.toLocaleString('en')} signals`, pick: (m: Maker) => () => m.signal() },
  { title: `${COUNT.toLocaleString('en')} signals, each read by one effect`, pick: (m: Maker) => () => m.signalWithEffect() },
];

const rows: Row[] = [];
for (const { title, pick } of KINDS) {
  const cells = MAKERS.map((m) => {
    const make = pick(m);
    // The first pass also pays for code and hidden classes: the median hides it.
    const value = median([bytesPer(make), bytesPer(make), bytesPer(make)]);
    return { label: m.label, value };
  });
  rows.push({ group: 'memory', title, unit: 'bytes', per: 'per item', compare: true, cells });
  process.stderr.write(`  memory: ${title}\n`);
}
emit(rows);
