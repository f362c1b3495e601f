import { describe, expect, it, vi } from 'vitest';
import {
  batch,
  computed,
  currentOwnerList,
  effect,
  isSignal,
  setOwnerList,
  signal,
  type Disposer,
  type ReadonlySignal,
} from './signals';
import { seededRandom } from '../testing/random';

/** An effect that counts its runs and records what it read. */
function watch<T>(read: () => T): { runs: () => number; seen: T[]; dispose: Disposer } {
  const seen: T[] = [];
  const dispose = effect(() => {
    seen.push(read());
  });
  return { runs: () => seen.length, seen, dispose };
}

describe('signal writes', () => {
  const obj = { a: 1 };
  const arr = [1, 2];
  it.each<[string, unknown, unknown, boolean]>([
    ['NaN over NaN', NaN, NaN, false],
    ['same number', 1, 1, false],
    ['same string', 'a', 'a', false],
    ['same object', obj, obj, false],
    ['same array', arr, arr, false],
    ['-0 over +0', 0, -0, true],
    ['+0 over -0', -0, 0, true],
    ['new array, same contents', [1, 2], [1, 2], true],
    ['new object, same contents', { a: 1 }, { a: 1 }, true],
    ['null over undefined', undefined, null, true],
    ['different number', 1, 2, true],
  ])('%s: notifies = %s', (_name, initial, next, notifies) => {
    const s = signal<unknown>(initial);
    s._debugInfo = { updateCount: 0 };
    const w = watch(() => s.value);
    s.value = next;
    expect(w.runs()).toBe(notifies ? 2 : 1);
    expect(s._debugInfo.updateCount).toBe(notifies ? 1 : 0);
    expect(Object.is(s.peek(), next)).toBe(true);
  });

  it('holds undefined when created without a value', () => {
    expect(signal().value).toBeUndefined();
  });

  it('counts writes only when a debug object is attached', () => {
    const s = signal(0);
    s.value = 1;
    expect(s._debugInfo).toBeUndefined();
    s._debugInfo = { updateCount: 5 };
    s.value = 2;
    s.value = 3;
    expect(s._debugInfo.updateCount).toBe(7);
  });

  it('reads through peek without subscribing', () => {
    const s = signal(1);
    const w = watch(() => s.peek());
    s.value = 2;
    expect(w.runs()).toBe(1);
  });

  it('calls the subscribers of a snapshot: late additions wait, removals still run', () => {
    const s = signal(0);
    const log: string[] = [];
    const late = (): void => {
      log.push('late');
    };
    let offB: Disposer = () => {};
    s._subscribe(() => {
      log.push('a');
      s._subscribe(late);
      offB();
    });
    offB = s._subscribe(() => log.push('b'));
    s.value = 1;
    expect(log).toEqual(['a', 'b']);
    log.length = 0;
    s.value = 2;
    expect(log).toEqual(['a', 'late']);
  });

  it('removes exactly the subscribed function and keeps a function once', () => {
    const s = signal(0);
    const log: string[] = [];
    const a = (): void => {
      log.push('a');
    };
    const offA = s._subscribe(a);
    s._subscribe(a);
    s._subscribe(() => log.push('b'));
    s.value = 1;
    offA();
    offA();
    s.value = 2;
    expect(log).toEqual(['a', 'b', 'b']);
  });

  it('runs every subscriber, then throws the first error; the value stays written', () => {
    const s = signal(0);
    const log: string[] = [];
    s._subscribe(() => log.push('first'));
    s._subscribe(() => {
      throw new Error('one');
    });
    s._subscribe(() => {
      throw new Error('two');
    });
    s._subscribe(() => log.push('last'));
    expect(() => {
      s.value = 1;
    }).toThrow('one');
    expect(log).toEqual(['first', 'last']);
    expect(s.value).toBe(1);
  });

  it('notifies in the order subscribers were last added; an effect that ran moves to the end', () => {
    const s = signal(0);
    const t = signal(0);
    const log: string[] = [];
    effect(() => {
      s.value;
      t.value;
      log.push('A');
    });
    effect(() => {
      s.value;
      log.push('B');
    });
    log.length = 0;
    s.value = 1;
    expect(log).toEqual(['A', 'B']);
    t.value = 1; // A runs again and rejoins s last
    log.length = 0;
    s.value = 2;
    expect(log).toEqual(['B', 'A']);
  });
});

describe('signal objects', () => {
  it.each<[string, () => object]>([
    ['a signal', () => signal(1)],
    ['a computed value', () => computed(() => 1)],
  ])('%s is a plain object with the four members', (_name, make) => {
    const s = make();
    expect(Object.getPrototypeOf(s)).toBe(Object.prototype);
    expect(Object.keys(s)).toEqual(['value', 'peek', '_subscribe', '_qv']);
  });

  it('keeps signals apart although they share their accessor', () => {
    const a = signal('a');
    const b = signal('b');
    const w = watch(() => a.value);
    b.value = 'b2';
    expect(w.runs()).toBe(1);
    expect([a.value, a.peek(), b.value, b.peek()]).toEqual(['a', 'a', 'b2', 'b2']);
  });
});

describe('isSignal', () => {
  const fn = Object.assign(() => 0, { _qv: true });
  it.each<[string, unknown, boolean]>([
    ['a signal', signal(0), true],
    ['a computed value', computed(() => 0), true],
    ['a plain object marked true', { _qv: true }, true],
    ['null', null, false],
    ['undefined', undefined, false],
    ['a string', '_qv', false],
    ['a function marked true', fn, false],
    ['an object marked 1', { _qv: 1 }, false],
    ['an object marked "true"', { _qv: 'true' }, false],
    ['an unmarked object', { value: 1 }, false],
  ])('%s → %s', (_name, value, expected) => {
    expect(isSignal(value)).toBe(expected);
  });
});

describe('effect', () => {
  it('unsubscribes from a branch no longer taken', () => {
    const useA = signal(true);
    const a = signal('a');
    const b = signal('b');
    const w = watch(() => (useA.value ? a.value : b.value));
    useA.value = false;
    expect(w.seen).toEqual(['a', 'b']);
    a.value = 'a2';
    expect(w.runs()).toBe(2);
    b.value = 'b2';
    expect(w.seen).toEqual(['a', 'b', 'b2']);
  });

  it('stops running once disposed; disposing twice is harmless', () => {
    const s = signal(0);
    const w = watch(() => s.value);
    w.dispose();
    w.dispose();
    s.value = 1;
    expect(w.runs()).toBe(1);
  });

  it('disposes effects created in a run when the parent runs again or is disposed', () => {
    const outer = signal(0);
    const inner = signal(0);
    const innerRuns: number[] = [];
    const dispose = effect(() => {
      const generation = outer.value;
      effect(() => {
        inner.value;
        innerRuns.push(generation);
      });
    });
    inner.value = 1;
    expect(innerRuns).toEqual([0, 0]);
    outer.value = 1; // the generation-0 child is gone, a new one starts
    inner.value = 2;
    expect(innerRuns).toEqual([0, 0, 1, 1]);
    dispose();
    inner.value = 3;
    expect(innerRuns).toEqual([0, 0, 1, 1]);
  });

  it('restores the tracking context when a run throws and keeps what was read before the error', () => {
    const s = signal(0);
    const after = signal(0);
    let runs = 0;
    expect(() =>
      effect(() => {
        runs += 1;
        if (s.value === 0) throw new Error('boom');
        after.value;
      }),
    ).toThrow('boom');
    // Reading outside any effect must not subscribe anything.
    const probe = signal(0);
    probe.value;
    const spy = vi.fn();
    probe._subscribe(spy);
    probe.value = 1;
    expect(spy).toHaveBeenCalledOnce();
    // The failed effect stays subscribed to s and recovers on the next change.
    s.value = 1;
    expect(runs).toBe(2);
    after.value = 1;
    expect(runs).toBe(3);
  });

  it('does not enter an effect whose first run throws into the parent or an owner list', () => {
    const owner: Disposer[] = [];
    const trigger = signal(0);
    const child = signal(0);
    let childRuns = 0;
    setOwnerList(owner);
    try {
      effect(() => {
        trigger.value;
        try {
          effect(() => {
            childRuns += 1;
            child.value;
            throw new Error('child');
          });
        } catch {
          // swallowed by the parent
        }
      });
    } finally {
      setOwnerList(null);
    }
    expect(owner).toHaveLength(1); // only the parent
    // The parent's re-run cannot dispose the failed child: it keeps running on its own.
    trigger.value = 1;
    childRuns = 0;
    expect(() => {
      child.value = 1;
    }).toThrow('child');
    expect(childRuns).toBe(2);
  });

  // Running other effects may leave the tracking context to be put back by
  // whoever returns to a run's own code, or calls a plain subscriber.
  it.each<[string, (other: ReturnType<typeof signal<number>>) => void]>([
    ['a write another effect hears', (other) => (other.value = other.peek() + 1)],
    ['a write a computed value and its effect hear', (other) => (other.value = other.peek() + 10)],
    ['a batch that flushes', (other) => batch(() => (other.value = other.peek() + 1))],
    ['creating an effect', (other) => void effect(() => other.value)],
  ])('tracks its own reads after %s inside its run', (_name, act) => {
    const other = signal(0);
    effect(() => other.value);
    const tens = computed(() => Math.floor(other.value / 10));
    effect(() => tens.value);
    const trigger = signal(0);
    const t = signal(0);
    let runs = 0;
    effect(() => {
      runs += 1;
      if (trigger.value > 0) act(other);
      t.value;
    });
    trigger.value = 1;
    expect(runs).toBe(2);
    t.value = 1;
    expect(runs).toBe(3);
  });

  it('calls a plain subscriber in the writing run, after an effect ran', () => {
    const s = signal(0);
    const u = signal(0);
    effect(() => s.value);
    s._subscribe(() => u.value); // a read that the writing effect records
    const trigger = signal(0);
    let runs = 0;
    effect(() => {
      runs += 1;
      if (trigger.value === 1) s.value = 1;
    });
    trigger.value = 1;
    u.value = 1;
    expect(runs).toBe(3);
  });

  it('re-enters, nested, when a run writes a signal it already read', () => {
    const s = signal(0);
    const log: string[] = [];
    effect(() => {
      const v = s.value;
      log.push(`start ${v}`);
      if (v < 2) s.value = v + 1;
      log.push(`end ${v}`);
    });
    expect(log).toEqual(['start 0', 'start 1', 'start 2', 'end 2', 'end 1', 'end 0']);
  });
});

describe('effect runs and the sets they were last in', () => {
  // A run leaves every set it joined before calling its function. When it is
  // last in a set it may keep its place until it reads the signal again; none
  // of that may show.
  it.each<[string, (write: () => void) => void]>([
    ['outside a batch', (write) => write()],
    ['inside a batch', (write) => batch(write)],
  ])('a run does not hear a write to a signal it read last time but not yet this time (%s)', (_name, wrap) => {
    const s = signal(0);
    const t = signal(0);
    let runs = 0;
    effect(() => {
      runs++;
      t.value;
      if (runs === 2) wrap(() => (s.value = s.peek() + 1)); // read last run, not yet in this one
      s.value;
    });
    expect(runs).toBe(1);
    t.value = 1;
    expect(runs).toBe(2);
    expect(s.peek()).toBe(1);
    s.value = 5; // read again in run 2, so subscribed
    expect(runs).toBe(3);
  });

  it('does hear, nested, a write to a signal it read again in the same run', () => {
    const s = signal(0);
    const t = signal(0);
    const log: string[] = [];
    effect(() => {
      const v = s.value;
      log.push(`run ${v}`);
      if (t.value === 1 && v === 0) s.value = 1;
    });
    log.length = 0;
    t.value = 1;
    expect(log).toEqual(['run 0', 'run 1']);
  });

  it.each<[string, number[], number[]]>([
    ['the same order', [0, 1, 2], [0, 1, 2]],
    ['another order', [0, 1, 2], [2, 0, 1]],
    ['one signal twice', [0, 1, 2], [0, 0, 2, 1]],
    ['a new signal first', [1, 2], [0, 1, 2]],
    ['a new signal between', [0, 2], [0, 1, 2]],
    ['fewer signals', [0, 1, 2], [1]],
    ['a new signal after all the others', [0, 1], [0, 1, 2]],
    ['the last signal twice', [0, 1], [0, 1, 1]],
  ])('hears once, last, each signal its runs read, after they read %s', (_name, first, then) => {
    const signals = [signal(0), signal(0), signal(0), signal(0)];
    const again = signal(0);
    const log: string[] = [];
    let plan = first;
    effect(() => {
      again.value;
      for (const k of plan) signals[k]!.value;
      log.push('effect');
    });
    signals.forEach((s, k) => s._subscribe(() => log.push(`sub ${k}`)));
    plan = then;
    again.value = 1;
    again.value = 2; // and once more in the new order
    for (let k = 0; k < signals.length; k++) {
      log.length = 0;
      signals[k]!.value = 1;
      expect(log, `signal ${k}`).toEqual(then.includes(k) ? [`sub ${k}`, 'effect'] : [`sub ${k}`]);
    }
  });

  it('rejoins a set after whoever joined it during the run', () => {
    const s = signal(0);
    const t = signal(0);
    const log: string[] = [];
    let off: Disposer | undefined;
    effect(() => {
      t.value;
      if (off === undefined && t.peek() === 1) off = s._subscribe(() => log.push('late'));
      s.value;
      log.push('A');
    });
    t.value = 1; // A stood alone in s; "late" joins before A reads s again
    log.length = 0;
    s.value = 1;
    expect(log).toEqual(['late', 'A']);
    off?.();
    log.length = 0;
    s.value = 2;
    expect(log).toEqual(['A']);
  });

  it('keeps the order when an effect created in the run reads the same signal first', () => {
    const s = signal(0);
    const t = signal(0);
    const log: string[] = [];
    effect(() => {
      t.value;
      effect(() => {
        s.value;
        log.push('inner');
      });
      s.value;
      log.push('outer');
    });
    t.value = 1;
    log.length = 0;
    s.value = 1;
    // outer first would run its new inner, then outer, and skip the disposed one
    expect(log).toEqual(['inner', 'inner', 'outer']);
  });

  it('leaves the sets of signals the run did not read again, also when it throws', () => {
    const a = signal(0);
    const b = signal(0);
    const mode = signal<'both' | 'a'>('both');
    let fail = false;
    let runs = 0;
    effect(() => {
      runs++;
      const m = mode.value;
      a.value;
      if (fail) throw new Error('stop');
      if (m === 'both') b.value;
    });
    mode.value = 'a';
    b.value = 1;
    expect(runs).toBe(2);
    mode.value = 'both';
    expect(runs).toBe(3);
    fail = true;
    expect(() => (a.value = 1)).toThrow('stop');
    b.value = 2; // not reached by the failed run
    expect(runs).toBe(4);
    fail = false;
    a.value = 2; // read before the throw: still subscribed
    expect(runs).toBe(5);
  });

  it('leaves, when disposed inside its own run, the sets it kept', () => {
    const s = signal(0);
    const t = signal(0);
    let runs = 0;
    let dispose: Disposer = () => {};
    dispose = effect(() => {
      runs++;
      if (t.value === 1) dispose();
      s.value;
    });
    t.value = 1;
    expect(runs).toBe(2);
    s.value = 1;
    t.value = 2;
    expect(runs).toBe(2);
  });
});

describe('computed', () => {
  it('computes at creation and stays current without being read', () => {
    const s = signal(2);
    const fn = vi.fn(() => s.value * 10);
    const c = computed(fn);
    expect(fn).toHaveBeenCalledTimes(1);
    s.value = 3;
    expect(fn).toHaveBeenCalledTimes(2);
    expect(c.peek()).toBe(30);
  });

  it('notifies nobody when a recomputation yields an equal value', () => {
    const s = signal(3);
    const parity = computed(() => s.value % 2);
    const w = watch(() => parity.value);
    s.value = 5;
    expect(w.runs()).toBe(1);
    s.value = 4;
    expect(w.seen).toEqual([1, 0]);
  });

  it('rejects writes with the read-only message and keeps its value', () => {
    const c = computed(() => 1) as { value: number };
    expect(() => {
      c.value = 2;
    }).toThrow('[glimra] computed signals are read-only');
    expect(c.value).toBe(1);
  });

  it('passes _subscribe through to its value', () => {
    const s = signal(1);
    const c = computed(() => s.value + 1);
    const spy = vi.fn();
    const off = c._subscribe(spy);
    s.value = 2;
    off();
    s.value = 3;
    expect(spy).toHaveBeenCalledOnce();
    expect(c.value).toBe(4);
  });

  it('keeps a long chain current, and after a link throws, the chain and the writer recover', () => {
    const a = signal(0);
    const chain: Array<ReadonlySignal<number>> = [];
    let prev: ReadonlySignal<number> = a;
    for (let i = 0; i < 3000; i++) {
      const from = prev;
      prev = computed(() => {
        if (i === 1500 && from.value === 1501) throw new Error('link 1500');
        return from.value + 1;
      });
      chain.push(prev);
    }
    const end = watch(() => chain[2999]!.value);
    const after = signal(0);
    let writerRuns = 0;
    let caught = '';
    effect(() => {
      writerRuns += 1;
      try {
        if (writerRuns === 2) a.value = 1; // reaches the link that throws
      } catch (err) {
        caught = (err as Error).message;
      }
      after.value; // still read by the writer after the throw
    });
    after.value = 1;
    expect(caught).toBe('link 1500');
    expect([chain[1499]!.peek(), chain[1500]!.peek(), chain[2999]!.peek()]).toEqual([1501, 1501, 3000]);
    expect(end.seen).toEqual([3000]);
    after.value = 2;
    expect(writerRuns).toBe(3);
    a.value = 2;
    expect([chain[1500]!.peek(), chain[2999]!.peek()]).toEqual([1503, 3002]);
    expect(end.seen).toEqual([3000, 3002]);
  });

  it('keeps its last value once disposed with its parent effect', () => {
    const s = signal(1);
    let c: ReadonlySignal<number> | undefined;
    const dispose = effect(() => {
      c = computed(() => s.value * 2);
    });
    dispose();
    s.value = 5;
    expect(c?.value).toBe(2);
  });

  // No ordering by depth: an effect reading a signal and something derived
  // from it runs once for each, and which comes first decides what it sees.
  it.each<[string, boolean, Array<[number, number | undefined]>]>([
    ['effect created before the computed value', true, [[2, 10], [2, 20]]],
    ['computed value created before the effect', false, [[2, 20], [2, 20]]],
  ])('%s runs twice for one write', (_name, effectFirst, expected) => {
    const s = signal(1);
    let c: ReadonlySignal<number> | undefined;
    const make = (): void => {
      c = computed(() => s.value * 10);
    };
    if (!effectFirst) make();
    const seen: Array<[number, number | undefined]> = [];
    effect(() => {
      seen.push([s.value, c?.value]);
    });
    if (effectFirst) make();
    seen.length = 0;
    s.value = 2;
    expect(seen).toEqual(expected);
  });
});

describe('batch', () => {
  it('runs an effect once for two writes, at the end', () => {
    const a = signal(1);
    const b = signal(1);
    const w = watch(() => a.value + b.value);
    batch(() => {
      a.value = 2;
      b.value = 3;
      expect(a.value).toBe(2); // values change at once
      expect(w.runs()).toBe(1);
    });
    expect(w.seen).toEqual([2, 5]);
  });

  it('still notifies after a write and a write back to the old value', () => {
    const s = signal('x');
    const w = watch(() => s.value);
    batch(() => {
      s.value = 'y';
      s.value = 'x';
    });
    expect(w.seen).toEqual(['x', 'x']);
  });

  it('flushes only at the end of the outermost batch, in first-queued order', () => {
    const a = signal(0);
    const b = signal(0);
    const log: string[] = [];
    a._subscribe(() => log.push('a'));
    b._subscribe(() => log.push('b'));
    const both = (): void => {
      log.push('both');
    };
    a._subscribe(both);
    b._subscribe(both);
    batch(() => {
      b.value = 1;
      batch(() => {
        a.value = 1;
      });
      expect(log).toEqual([]);
      b.value = 2;
    });
    expect(log).toEqual(['b', 'both', 'a']);
  });

  it('queues what joined a signal between two writes of one batch', () => {
    const s = signal(0);
    const log: string[] = [];
    s._subscribe(() => log.push('a'));
    batch(() => {
      s.value = 1;
      effect(() => {
        log.push(`effect ${s.value}`);
      });
      s._subscribe(() => log.push('b'));
      s.value = 2;
    });
    expect(log).toEqual(['effect 1', 'a', 'effect 2', 'b']);
  });

  it('queues again in a later batch and in a batch opened by a flushed function', () => {
    const s = signal(0);
    const t = signal(0);
    const log: string[] = [];
    t._subscribe(() => log.push('t'));
    s._subscribe(() => {
      log.push('s');
      batch(() => {
        t.value += 1;
      });
    });
    batch(() => {
      t.value = 1;
      s.value = 1;
    });
    expect(log).toEqual(['t', 's', 't']);
    batch(() => {
      t.value = 5;
    });
    expect(log).toEqual(['t', 's', 't', 't']);
  });

  it('lets writes made during the flush notify at once', () => {
    const a = signal(0);
    const b = signal(0);
    const log: string[] = [];
    a._subscribe(() => {
      log.push('a');
      b.value = a.peek();
      log.push('a done');
    });
    b._subscribe(() => log.push('b'));
    batch(() => {
      a.value = 1;
    });
    expect(log).toEqual(['a', 'b', 'a done']);
  });

  it('does not run an effect disposed while queued', () => {
    const s = signal(0);
    const w = watch(() => s.value);
    batch(() => {
      s.value = 1;
      w.dispose();
    });
    expect(w.runs()).toBe(1);
  });

  it('flushes when its function throws, then rethrows, and restores the depth', () => {
    const s = signal(0);
    const w = watch(() => s.value);
    expect(() =>
      batch(() => {
        s.value = 1;
        throw new Error('inside');
      }),
    ).toThrow('inside');
    expect(w.seen).toEqual([0, 1]);
    s.value = 2; // outside any batch again: immediate
    expect(w.seen).toEqual([0, 1, 2]);
  });

  it('throws the first flush error in place of the function error, after all ran', () => {
    const s = signal(0);
    const log: string[] = [];
    s._subscribe(() => {
      throw new Error('flush one');
    });
    s._subscribe(() => {
      throw new Error('flush two');
    });
    s._subscribe(() => log.push('ran'));
    expect(() =>
      batch(() => {
        s.value = 1;
        throw new Error('inside');
      }),
    ).toThrow('flush one');
    expect(log).toEqual(['ran']);
  });

  it('drops the function result', () => {
    expect(batch(() => 42)).toBeUndefined();
  });
});

describe('owner lists', () => {
  it('collects the disposers of effects and computed values created while installed', () => {
    const list: Disposer[] = [];
    const s = signal(0);
    const effectRuns: number[] = [];
    const previous = currentOwnerList();
    setOwnerList(list);
    let parentChildren = 0;
    try {
      expect(currentOwnerList()).toBe(list);
      effect(() => {
        // A running parent does not hide the owner list.
        effect(() => {
          effectRuns.push(s.value);
        });
        parentChildren += 1;
      });
      computed(() => s.value);
    } finally {
      setOwnerList(previous);
    }
    expect(currentOwnerList()).toBe(previous);
    expect(list).toHaveLength(3); // child effect, parent effect, computed
    expect(parentChildren).toBe(1);
    list.forEach((d) => d());
    s.value = 1;
    expect(effectRuns).toEqual([0]);
  });

  it('is not saved and restored around effect runs', () => {
    const list: Disposer[] = [];
    effect(() => {
      setOwnerList(list);
    });
    expect(currentOwnerList()).toBe(list);
    setOwnerList(undefined);
    expect(currentOwnerList()).toBeNull();
  });
});

describe('signalRegistry', () => {
  async function freshModule(): Promise<typeof import('./signals')> {
    vi.resetModules();
    return import('./signals');
  }

  it('records signals in creation order with label, time and the live subscriber set', async () => {
    const m = await freshModule();
    const before = Date.now();
    const plain = m.signal(1);
    const labelled = m.signal(2, 'count');
    const c = m.computed(() => labelled.value);
    expect(m.signalRegistry).toHaveLength(3);
    const [r0, r1, r2] = m.signalRegistry;
    expect(r0.ref.deref()).toBe(plain);
    expect('label' in r0).toBe(false);
    expect(r1.label).toBe('count');
    expect(r0.createdAt).toBeGreaterThanOrEqual(before);
    expect(r0.createdAt).toBeLessThanOrEqual(Date.now());
    // The computed value's hidden signal is the third record, with no label.
    expect('label' in r2).toBe(false);
    expect(r2.ref.deref()).not.toBe(c);
    expect(r2.ref.deref()?.peek()).toBe(2);
    expect(r1.subs.size).toBe(1); // the computed value's effect
    const off = plain._subscribe(() => {});
    expect(r0.subs.size).toBe(1);
    off();
    expect(r0.subs.size).toBe(0);
  });

  it('records a label given explicitly as undefined', async () => {
    const m = await freshModule();
    m.signal(0, undefined);
    expect('label' in m.signalRegistry[0]).toBe(true);
  });

  it('stops at 512 records; later signals work normally', async () => {
    const m = await freshModule();
    for (let i = 0; i < 512; i++) m.signal(i);
    expect(m.signalRegistry).toHaveLength(512);
    const late = m.signal('late', 'late');
    expect(m.signalRegistry).toHaveLength(512);
    expect(m.signalRegistry.some((r) => r.ref.deref() === late)).toBe(false);
    const seen: string[] = [];
    m.effect(() => {
      seen.push(late.value);
    });
    late.value = 'later';
    expect(seen).toEqual(['late', 'later']);
  });

  it('gives an unrecorded signal its subscriber set on first use, shared by all ways in', async () => {
    const m = await freshModule();
    for (let i = 0; i < 512; i++) m.signal(i);
    const late = m.signal(0);
    late._debugInfo = { updateCount: 0 };
    late.value = 1; // nobody subscribed yet
    expect(late._debugInfo.updateCount).toBe(1);
    const log: string[] = [];
    const offA = late._subscribe(() => log.push('a'));
    m.effect(() => {
      log.push(`effect ${late.value}`);
    });
    const doubled = m.computed(() => late.value * 2);
    late._subscribe(() => log.push('c'));
    log.length = 0;
    late.value = 2;
    expect(log).toEqual(['a', 'effect 2', 'c']);
    expect(doubled.value).toBe(4);
    offA();
    log.length = 0;
    m.batch(() => {
      late.value = 3;
    });
    // The effect's run moved it behind c.
    expect(log).toEqual(['c', 'effect 3']);
    expect(doubled.peek()).toBe(6);
  });
});

// The rules as written, with none of the runtime's shortcuts: subscriber
// sets are arrays, a read appends a removal action, every run removes the
// effect everywhere and joins again at the end. Random programs must run
// the same on both, effect by effect and value by value.
interface Runtime {
  signal(initial: number): { value: number; peek(): number; _subscribe(fn: () => void): Disposer };
  computed(fn: () => number): { readonly value: number; peek(): number };
  effect(fn: () => void): Disposer;
  batch(fn: () => void): void;
}

function modelRuntime(): Runtime {
  type Fn = () => void;
  interface Running {
    run: Fn;
    deps: Fn[];
    children: Disposer[];
  }
  let running: Running | null = null;
  let depth = 0;
  let pending: Fn[] = [];
  const callAll = (fns: readonly Fn[]): void => {
    const errors: unknown[] = [];
    for (const fn of fns) {
      try {
        fn();
      } catch (err) {
        errors.push(err);
      }
    }
    if (errors.length > 0) throw errors[0];
  };
  const signal = (initial: number): ReturnType<Runtime['signal']> => {
    let value = initial;
    const subs: Fn[] = [];
    const remove = (fn: Fn): void => {
      const at = subs.indexOf(fn);
      if (at >= 0) subs.splice(at, 1);
    };
    return {
      get value() {
        const r = running;
        if (r !== null) {
          if (!subs.includes(r.run)) subs.push(r.run);
          r.deps.push(() => remove(r.run));
        }
        return value;
      },
      set value(next: number) {
        if (Object.is(next, value)) return;
        value = next;
        if (depth > 0) {
          for (const fn of subs) if (!pending.includes(fn)) pending.push(fn);
          return;
        }
        callAll([...subs]);
      },
      peek: () => value,
      _subscribe(fn: Fn) {
        if (!subs.includes(fn)) subs.push(fn);
        return () => remove(fn);
      },
    };
  };
  const effect = (fn: () => void): Disposer => {
    let disposed = false;
    const state: Running = { run: () => {}, deps: [], children: [] };
    state.run = () => {
      if (disposed) return;
      const deps = state.deps;
      state.deps = [];
      deps.forEach((d) => d());
      const children = state.children;
      state.children = [];
      children.forEach((d) => d());
      const saved = running;
      running = state;
      try {
        fn();
      } finally {
        running = saved;
      }
    };
    const dispose: Disposer = () => {
      disposed = true;
      const deps = state.deps;
      state.deps = [];
      deps.forEach((d) => d());
      const children = state.children;
      state.children = [];
      children.forEach((d) => d());
    };
    state.run();
    if (running !== null) running.children.push(dispose);
    return dispose;
  };
  const computed = (fn: () => number): ReturnType<Runtime['computed']> => {
    const inner = signal(NaN);
    effect(() => {
      inner.value = fn();
    });
    return {
      get value() {
        return inner.value;
      },
      peek: () => inner.peek(),
    };
  };
  const batch = (fn: () => void): void => {
    depth++;
    try {
      fn();
    } finally {
      depth--;
      if (depth === 0 && pending.length > 0) {
        const queued = pending;
        pending = [];
        callAll(queued);
      }
    }
  };
  return { signal, computed, effect, batch };
}

const realRuntime: Runtime = {
  signal: (initial) => signal(initial),
  computed: (fn) => computed(fn),
  effect: (fn) => effect(fn),
  batch: (fn) => batch(fn),
};

type Step =
  | { op: 'read'; s: number }
  | { op: 'readIfOdd'; test: number; s: number }
  | { op: 'readComputed'; c: number }
  | { op: 'peek'; s: number }
  | { op: 'write'; s: number; by: number }
  | { op: 'batchWrite'; s: number; t: number }
  | { op: 'child'; script: Step[] }
  | { op: 'throwIf3'; s: number };

type Action =
  | { op: 'write'; s: number; value: number }
  | { op: 'batch'; writes: Array<[number, number]>; nested: boolean }
  | { op: 'dispose'; e: number }
  | { op: 'create'; e: number }
  | { op: 'subscribe'; s: number }
  | { op: 'unsubscribe'; k: number };

interface Program {
  scripts: Step[][];
  computedReads: Array<[number, number, number]>; // signal, signal, earlier computed or -1
  actions: Action[];
}

const SIGNALS = 4;

function randomProgram(rand: () => number): Program {
  const pick = (n: number): number => Math.floor(rand() * n);
  const step = (nested: boolean): Step => {
    const r = pick(nested ? 8 : 9);
    if (r < 3) return { op: 'read', s: pick(SIGNALS) };
    if (r === 3) return { op: 'readIfOdd', test: pick(SIGNALS), s: pick(SIGNALS) };
    if (r === 4) return { op: 'readComputed', c: pick(2) };
    if (r === 5) return { op: 'peek', s: pick(SIGNALS) };
    if (r === 6) return rand() < 0.5 ? { op: 'write', s: pick(SIGNALS), by: 1 + pick(3) } : { op: 'throwIf3', s: pick(SIGNALS) };
    if (r === 7) return { op: 'batchWrite', s: pick(SIGNALS), t: pick(SIGNALS) };
    return { op: 'child', script: Array.from({ length: 1 + pick(3) }, () => step(true)) };
  };
  const scripts = Array.from({ length: 5 }, () => Array.from({ length: 1 + pick(4) }, () => step(false)));
  const computedReads: Array<[number, number, number]> = [
    [pick(SIGNALS), pick(SIGNALS), -1],
    [pick(SIGNALS), pick(SIGNALS), rand() < 0.5 ? 0 : -1],
  ];
  const actions: Action[] = Array.from({ length: 25 }, (): Action => {
    const r = pick(10);
    if (r < 4) return { op: 'write', s: pick(SIGNALS), value: pick(4) };
    if (r < 6) {
      const writes = Array.from({ length: 1 + pick(3) }, (): [number, number] => [pick(SIGNALS), pick(4)]);
      return { op: 'batch', writes, nested: rand() < 0.3 };
    }
    if (r === 6) return { op: 'dispose', e: pick(5) };
    if (r === 7) return { op: 'create', e: pick(5) };
    if (r === 8) return { op: 'subscribe', s: pick(SIGNALS) };
    return { op: 'unsubscribe', k: pick(4) };
  });
  return { scripts, computedReads, actions };
}

/** Runs a program and returns everything it saw, in order. */
function runProgram(rt: Runtime, program: Program): string[] {
  const log: string[] = [];
  const signals = Array.from({ length: SIGNALS }, (_, i) => rt.signal(i % 4));
  const computeds: Array<ReturnType<Runtime['computed']>> = [];
  for (const [a, b, c] of program.computedReads) {
    const earlier = c >= 0 ? computeds[c]! : null;
    computeds.push(rt.computed(() => signals[a]!.value * 10 + signals[b]!.value + (earlier ? earlier.value * 100 : 0)));
  }
  let budget = 0; // writes an effect may still make in this action
  const play = (name: string, script: readonly Step[], level: number): void => {
    for (const step of script) {
      switch (step.op) {
        case 'read':
          log.push(`${name} s${step.s}=${signals[step.s]!.value}`);
          break;
        case 'readIfOdd':
          if (signals[step.test]!.value % 2 === 1) log.push(`${name} s${step.s}=${signals[step.s]!.value}`);
          break;
        case 'readComputed':
          log.push(`${name} c${step.c}=${computeds[step.c]!.value}`);
          break;
        case 'peek':
          log.push(`${name} peek s${step.s}=${signals[step.s]!.peek()}`);
          break;
        case 'write':
          if (budget-- > 0) signals[step.s]!.value = (signals[step.s]!.peek() + step.by) % 4;
          break;
        case 'batchWrite':
          if (budget-- > 0) {
            rt.batch(() => {
              signals[step.s]!.value = (signals[step.s]!.peek() + 1) % 4;
              signals[step.t]!.value = (signals[step.t]!.peek() + 2) % 4;
            });
          }
          break;
        case 'throwIf3':
          if (signals[step.s]!.value === 3) throw new Error(`${name} threw`);
          break;
        case 'child':
          if (level < 2) rt.effect(() => play(`${name}>`, step.script, level + 1));
          break;
      }
    }
  };
  const disposers: Array<Disposer | undefined> = [];
  const create = (e: number): void => {
    try {
      disposers[e] = rt.effect(() => {
        log.push(`run e${e}`);
        play(`e${e}`, program.scripts[e]!, 0);
      });
    } catch (err) {
      log.push(`create e${e}: ${(err as Error).message}`);
    }
  };
  budget = 6;
  for (let e = 0; e < program.scripts.length; e++) create(e);
  const offs: Disposer[] = [];
  for (const action of program.actions) {
    budget = 6;
    try {
      switch (action.op) {
        case 'write':
          signals[action.s]!.value = action.value;
          break;
        case 'batch':
          rt.batch(() => {
            for (const [s, v] of action.writes) {
              if (action.nested) rt.batch(() => (signals[s]!.value = v));
              else signals[s]!.value = v;
            }
          });
          break;
        case 'dispose':
          disposers[action.e]?.();
          break;
        case 'create':
          create(action.e);
          break;
        case 'subscribe': {
          const k = offs.length;
          offs.push(signals[action.s]!._subscribe(() => log.push(`sub${k} s${action.s}=${signals[action.s]!.peek()}`)));
          break;
        }
        case 'unsubscribe':
          offs[action.k]?.();
          break;
      }
    } catch (err) {
      log.push(`error: ${(err as Error).message}`);
    }
    log.push(`values ${signals.map((s) => s.peek()).join(',')} ${computeds.map((c) => c.peek()).join(',')}`);
  }
  return log;
}

describe('against the rules as written', () => {
  it('random programs run the same, effect by effect, in the same order', () => {
    const rand = seededRandom(20261215);
    for (let i = 0; i < 400; i++) {
      const program = randomProgram(rand);
      const expected = runProgram(modelRuntime(), program);
      expect(runProgram(realRuntime, program), `program ${i}: ${JSON.stringify(program)}`).toEqual(expected);
    }
  });
});

