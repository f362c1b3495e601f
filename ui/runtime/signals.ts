/*
 * Signals, computed values, effects and batching.
 *
 * The graph
 * ---------
 * A subscription is a link: one small object that stands in two lists at
 * once. Each signal keeps its subscribers as a doubly linked ring (from the
 * head round to the link before it is notification order); each effect
 * keeps the links of its latest run as a singly linked list of its own (its
 * dependencies, in the order the run first read them). A subscriber is an
 * effect or a plain function given to `_subscribe`.
 *
 *   signal: head ⇄ link ⇄ link ⇄ … ⇄ (head)     (prev / next)
 *   effect: deps → link → link → …               (nextDep)
 *
 * The rules, as the tests' reference model states them: every run first
 * leaves every signal the previous run read and disposes the effects that
 * run created, then re-reads; a read joins the signal's list at its end
 * (once per run). So an effect is subscribed exactly to what its latest run
 * read, and one that has just run stands last in the lists it joined.
 *
 * Leaving and re-joining for real on every run would unlink and allocate a
 * link per read. Instead a run marks the links of the previous run STALE and
 * keeps them in place; a read of the signal again moves its link to the end
 * of the ring and clears the mark (what re-joining does), and the run's end
 * unlinks the links that are still stale (what it did not read again). A
 * stale link has left by the rules, so writes skip it meanwhile. Moving the
 * head to the end is one step of the ring, and that is the usual move: a
 * write runs its subscribers in ring order and each reads it again.
 *
 * Finding the running effect's link for a read: most runs read what the
 * last one read, in the same order, so a run first expects its dependencies
 * in list order (the effect's `lastRead` is the one it took last; taking
 * the last one sets ALL_READ instead) and compares the next one's signal.
 * The first read that differs (a new signal, another order, a second read)
 * leaves that path for the rest of the run: every dependency's signal then
 * points at its link (`CUR`), the link keeps what the signal pointed at
 * before (`save`), and the run's end puts that back. New links go in after
 * the last one read, so the next run finds them in order. Runs of
 * different effects nest (an effect's run writes, another effect runs inside
 * it) and undo in reverse, so every signal always points at the link of the
 * innermost run that pointed it. A run that re-enters its own effect (it
 * wrote a signal it had read) marks everything stale again and points
 * nothing; until the outermost run ends, the effect finds its links by
 * walking the signal's ring, the one slow path, and only the outermost end
 * unlinks what is stale.
 *
 * Notification is synchronous and push-only: a write compares with
 * `Object.is`, snapshots the list and calls each subscriber in order; there
 * is no scheduler and no ordering by depth, so an effect reading both a
 * signal and something computed from it may run twice for one write. Inside
 * `batch`, writes only queue their subscribers in the pending list (first
 * queued, first run, each once); the outermost `batch` flushes it once. An
 * effect is marked while it waits in the list (a flag, cleared when a flush
 * takes the list), so only plain functions need a Set to be queued once.
 *
 * A computed value is an eager effect writing into a hidden signal; the
 * write is part of the effect's run.
 *
 * Pointer stores are counted: storing a young object into an old one (the
 * module scope is always old) costs a write barrier call, the main cost of a
 * chain of computed values. So a run sets `running` and leaves it set, and
 * whatever returns from running effects to other code puts it back; a run
 * that reads its one dependency stores no pointer for it.
 *
 * Owner lists let a caller collect the disposers of every effect created
 * while the list is installed, whatever effect is running; the template
 * renderer uses them for reactive regions.
 *
 * Cost: a run that reads what it read last time allocates nothing, and in
 * the same order it touches only its own links and their neighbours; a write
 * that reaches N subscribers allocates one snapshot array (none for a lone
 * subscriber) and makes N calls. A signal written again in the same batch,
 * with nobody new in its list, queues nothing.
 */

/** A function subscribed with `_subscribe`; called with no arguments. */
export type Subscriber = () => void;

/** Ends an effect, or removes a subscriber. Harmless to call again. */
export type Disposer = () => void;

/** Attached by a debugging tool, never by the runtime. */
export interface DebugInfo {
  updateCount: number;
}

export interface ReadonlySignal<T> {
  /** Reading records a dependency of the running effect. */
  readonly value: T;
  /** The current value without recording a dependency. */
  peek(): T;
  /** Adds `fn` to the subscribers; the result removes exactly `fn`. */
  _subscribe(fn: Subscriber): Disposer;
  readonly _qv: true;
}

export interface Signal<T> extends ReadonlySignal<T> {
  /** Writing a value that differs (`Object.is`) notifies the subscribers. */
  value: T;
  _debugInfo?: DebugInfo;
}

export interface SignalRecord {
  ref: WeakRef<ReadonlySignal<unknown>>;
  label?: unknown;
  createdAt: number;
  /** The signal's subscribers in notification order, read afresh on each access. */
  readonly subs: Set<Subscriber>;
}

const REGISTRY_LIMIT = 512;
const registry: SignalRecord[] = [];

/** Creation-ordered records of the first 512 signals; never read here. */
export const signalRegistry: readonly SignalRecord[] = registry;

// Link flags.
const STALE = 1; // read by the previous run and not yet by this one: left, by the rules
const DEAD = 2; // unlinked from its signal
const POINTED = 4; // its signal points at it, and `save` holds what it pointed at before

// Effect flags; the rest of the number counts the runs in progress.
const DISPOSED = 1;
const REENTERED = 2; // a run of the effect started inside another of its runs
const POINTING = 4; // the run left the fast path: its signals point at its links
const ALL_READ = 8; // the run has taken every dependency on the fast path (`lastRead` may lag one behind)
const QUEUED_RUN = 16; // in the pending list, not yet taken by a flush
const RUN = 32;

/** One subscription: `sub` (an effect or a plain function) to `sig`. */
class Link {
  sig: SignalNode<unknown>;
  sub: EffectState | Subscriber;
  /** Neighbours in the signal's ring; null once unlinked. */
  prev: Link | null = null;
  next: Link | null = null;
  /** The next link of the same effect. */
  nextDep: Link | null = null;
  flags = 0;
  save: Link | null = null;
  constructor(sig: SignalNode<unknown>, sub: EffectState | Subscriber) {
    this.sig = sig;
    this.sub = sub;
  }
}

class EffectState {
  fn: () => unknown;
  /** For a computed value, the hidden signal each run writes. */
  target: SignalNode<unknown> | null;
  /** The links of the latest run (and, during a run, the previous run's still stale). */
  deps: Link | null = null;
  /** Disposers of the effects created in the latest run; made on first need. */
  children: Disposer[] | null = null;
  flags = 0;
  /**
   * The link the run in progress has taken last in dependency order (null:
   * none yet); its next dependency is the read the fast path expects. Taking
   * the last dependency sets ALL_READ instead: a one-dependency run then
   * stores no pointer at all, as each pointer store may cost a write barrier.
   */
  lastRead: Link | null = null;
  constructor(fn: () => unknown, target: SignalNode<unknown> | null) {
    this.fn = fn;
    this.target = target;
  }
}

// Tracking context: the effect whose run is in progress, if any. A run sets
// it and leaves it set: each store of it into the module scope may cost a
// write barrier, and in a chain of computed values nothing reads it between
// one run's end and the next. Whatever runs effects and then returns to
// other code (a write, `effect`, a flush, a plain subscriber's call) puts
// back what it found.
let running: EffectState | undefined;
// Not saved and restored by effect runs; its installer owns it.
let ownerList: Disposer[] | null = null;
function pointAt(sig: SignalNode<unknown>, link: Link): void {
  link.save = sig[CUR];
  link.flags |= POINTED;
  sig[CUR] = link;
}

let batchDepth = 0;
// Counts outermost batches; a signal stamped with the current one has queued
// all its subscribers already (the pending list only empties between batches).
let batchEpoch = 0;
// The pending list, deduplicated by the effects' marks and, for plain
// functions, by a Set. A flush takes the list whole; the spare is the list
// of the last flush, emptied, unless a flush further out still holds it.
let pending: Array<EffectState | Subscriber> = [];
const pendingOthers = new Set<Subscriber>();
let spare: Array<EffectState | Subscriber> | null = [];

function enqueue(sub: EffectState | Subscriber): void {
  if (typeof sub === 'function') {
    if (pendingOthers.has(sub)) return;
    pendingOthers.add(sub);
  } else {
    if ((sub.flags & QUEUED_RUN) !== 0) return;
    sub.flags |= QUEUED_RUN;
  }
  pending.push(sub);
}

function flush(): void {
  const queued = pending;
  pending = spare ?? [];
  spare = null;
  pendingOthers.clear();
  const base = running;
  // Taken: each may be queued again, by a batch opened while the list runs.
  for (let i = 0; i < queued.length; i++) {
    const sub = queued[i]!;
    if (typeof sub !== 'function') sub.flags &= ~QUEUED_RUN;
  }
  try {
    callAll(queued, queued.length, base);
  } finally {
    running = base;
    for (let sub = queued.pop(); sub !== undefined; sub = queued.pop());
    spare = queued;
  }
}

/** Runs a subscriber; a plain function runs with `base` as the running effect, that of the write. */
function call(sub: EffectState | Subscriber, base: EffectState | undefined): void {
  if (typeof sub === 'function') {
    if (running !== base) running = base;
    sub();
  } else runEffect(sub);
}

const snapshots: Array<Array<EffectState | Subscriber | null>> = [];

/** Calls the first `n` subscribers; all run, then the first error (if any) is thrown. */
function callAll(subs: ReadonlyArray<EffectState | Subscriber | null>, n: number, base: EffectState | undefined): void {
  let failed = false;
  let firstError: unknown;
  // One try around the loop, re-entered after an error: a try per call costs more.
  let i = 0;
  while (i < n) {
    try {
      for (; i < n; i++) call(subs[i]!, base);
    } catch (err) {
      i++;
      if (!failed) {
        failed = true;
        firstError = err;
      }
    }
  }
  if (failed) throw firstError;
}

// Signals are plain objects that share their accessor and methods: a
// per-signal closure set would give every signal its own hidden class and
// cost several hundred bytes. The state sits under module-private symbols.
const VALUE: unique symbol = Symbol('value');
const HEAD: unique symbol = Symbol('head');
const CUR: unique symbol = Symbol('cur');
const QUEUED: unique symbol = Symbol('queued');

interface SignalNode<T> extends Signal<T> {
  [VALUE]: T;
  /** The first subscriber of the ring; its `prev` is the last. */
  [HEAD]: Link | null;
  /** The link of the innermost run in progress that pointed the signal at it (off the fast path), if any. */
  [CUR]: Link | null;
  /** The batch in which every subscriber was queued; 0 once one joins. */
  [QUEUED]: number;
}

function append(sig: SignalNode<unknown>, link: Link): void {
  const head = sig[HEAD];
  if (head === null) {
    link.prev = link.next = link;
    sig[HEAD] = link;
  } else {
    const tail = head.prev!;
    link.prev = tail;
    link.next = head;
    tail.next = link;
    head.prev = link;
  }
  sig[QUEUED] = 0;
}

function detach(link: Link): void {
  const { sig, prev, next } = link;
  if (next === link) {
    sig[HEAD] = null;
    return;
  }
  prev!.next = next;
  next!.prev = prev;
  if (sig[HEAD] === link) sig[HEAD] = next;
}

/** Moves a link of the signal's ring to its end, as a fresh join would put it. */
function rejoin(sig: SignalNode<unknown>, link: Link): void {
  const head = sig[HEAD]!;
  // The first link is behind the last once the ring turns by one: the common
  // case, as a write runs its subscribers in order and each reads it again.
  if (link === head) {
    // A lone link is its own ring already: no store, which would cost a write barrier.
    const next = link.next!;
    if (next !== link) sig[HEAD] = next;
  } else if (link !== head.prev) {
    detach(link);
    append(sig, link);
  }
  sig[QUEUED] = 0;
}

function unlink(link: Link): void {
  detach(link);
  link.prev = link.next = null;
  link.flags = DEAD;
}

// The signal accessor's getter: `read` written out again, as a getter that
// calls `read` made one write to many effects slower.
function readValue<T>(this: SignalNode<T>): T {
  const sig = this;
  const e = running;
  if (e !== undefined) {
    const flags = e.flags;
    if ((flags & (DISPOSED | REENTERED | POINTING | ALL_READ)) === 0) {
      // The fast path: the run reads its dependencies in the last run's order.
      const last = e.lastRead;
      const link = last === null ? e.deps : last.nextDep;
      if (link !== null && link.sig === sig) {
        if (link.nextDep === null) e.flags = flags | ALL_READ;
        else e.lastRead = link;
        // Read again: it re-joins at the end.
        link.flags = 0;
        rejoin(link.sig, link);
        return sig[VALUE];
      }
    }
    if ((flags & DISPOSED) === 0) track(sig as SignalNode<unknown>, e);
  }
  return sig[VALUE];
}

/** The signal's value (for a computed value's getter); a read by a running effect records a dependency. */
function read<T>(sig: SignalNode<T>): T {
  const e = running;
  if (e !== undefined) {
    const flags = e.flags;
    if ((flags & (DISPOSED | REENTERED | POINTING | ALL_READ)) === 0) {
      // The fast path: the run reads its dependencies in the last run's order.
      const last = e.lastRead;
      const link = last === null ? e.deps : last.nextDep;
      if (link !== null && link.sig === sig) {
        if (link.nextDep === null) e.flags = flags | ALL_READ;
        else e.lastRead = link;
        // Read again: it re-joins at the end.
        link.flags = 0;
        rejoin(link.sig, link);
        return sig[VALUE];
      }
    }
    if ((flags & DISPOSED) === 0) track(sig as SignalNode<unknown>, e);
  }
  return sig[VALUE];
}

/** Records that the running effect `e` read `sig`, off the fast path. */
function track(sig: SignalNode<unknown>, e: EffectState): void {
  const reentered = (e.flags & REENTERED) !== 0;
  // Only the outermost run points signals at links; it undoes that at its end.
  if (!reentered && (e.flags & POINTING) === 0) {
    const all = (e.flags & ALL_READ) !== 0;
    e.flags = (e.flags & ~ALL_READ) | POINTING;
    let tail: Link | null = null;
    for (let link = e.deps; link !== null; link = link.nextDep) {
      pointAt(link.sig, link);
      tail = link;
    }
    // From here on `lastRead` is kept exactly.
    if (all) e.lastRead = tail;
  }
  let link = sig[CUR];
  if (link === null || link.sub !== e) {
    link = reentered ? findLink(sig, e) : null;
    if (link === null) {
      link = new Link(sig, e);
      append(sig, link);
      if (reentered) {
        link.nextDep = e.deps;
        e.deps = link;
        return;
      }
      // In reading order, so that the next run can take the fast path.
      const read = e.lastRead;
      if (read === null) {
        link.nextDep = e.deps;
        e.deps = link;
      } else {
        link.nextDep = read.nextDep;
        read.nextDep = link;
      }
      e.lastRead = link;
      pointAt(sig, link);
      return;
    }
    if (!reentered) pointAt(sig, link);
    else if (link.flags === 0) return;
  }
  if (!reentered && link === (e.lastRead === null ? e.deps : e.lastRead.nextDep)) e.lastRead = link;
  if ((link.flags & STALE) !== 0) {
    // Read again: it re-joins at the end.
    link.flags &= ~STALE;
    rejoin(sig, link);
  }
}

/** The link of `sub` in the signal's ring, found by walking it. */
function findLink(sig: SignalNode<unknown>, e: EffectState | Subscriber): Link | null {
  const head = sig[HEAD];
  if (head === null) return null;
  let l = head;
  do {
    if (l.sub === e) return l;
    l = l.next!;
  } while (l !== head);
  return null;
}

/** `Object.is`, written out: the call does not inline where the values' types vary. */
function same(a: unknown, b: unknown): boolean {
  // Equal and not zero, or both zeros of one sign; else both NaN.
  return a === b ? a !== 0 || 1 / (a as number) === 1 / (b as number) : a !== a && b !== b;
}

function writeValue<T>(this: SignalNode<T>, next: T): void {
  if (same(next, this[VALUE])) return;
  this[VALUE] = next;
  // In a batch the write only queues: nothing runs that could move `running`.
  if (batchDepth > 0) changed(this as SignalNode<unknown>);
  else notify(this as SignalNode<unknown>);
}

/** Notifies outside a batch, then puts back the running effect. */
function notify(node: SignalNode<unknown>): void {
  const base = running;
  try {
    changed(node);
  } finally {
    if (running !== base) running = base;
  }
}

/** Counts and notifies an accepted write; the value is stored already. */
function changed(node: SignalNode<unknown>): void {
  const info = node._debugInfo;
  if (info) info.updateCount += 1;
  const head = node[HEAD];
  if (head === null) return;
  let link = head;
  if (batchDepth > 0) {
    // Writing again in the same batch would queue nobody new.
    if (node[QUEUED] === batchEpoch) return;
    node[QUEUED] = batchEpoch;
    do {
      if ((link.flags & STALE) === 0) enqueue(link.sub);
      link = link.next!;
    } while (link !== head);
    return;
  }
  const base = running;
  // A lone subscriber is its own snapshot, and its error is the first one.
  if (link.next === head) {
    if ((link.flags & STALE) === 0) call(link.sub, base);
    return;
  }
  // Snapshot: subscribers added during the pass wait for the next write;
  // removed ones still run (a disposed effect returns at once). Snapshot
  // arrays are reused, one per level of nested writes.
  const subs = snapshots.pop() ?? [];
  let n = 0;
  do {
    if ((link.flags & STALE) === 0) subs[n++] = link.sub;
    link = link.next!;
  } while (link !== head);
  try {
    callAll(subs, n, base);
  } finally {
    subs.fill(null, 0, n);
    snapshots.push(subs);
  }
}

function peekValue<T>(this: SignalNode<T>): T {
  return this[VALUE];
}

function subscribe<T>(this: SignalNode<T>, fn: Subscriber): Disposer {
  const sig = this as SignalNode<unknown>;
  // Already present: it keeps its place.
  let link = findLink(sig, fn);
  if (link === null) {
    link = new Link(sig, fn);
    append(sig, link);
  }
  const own = link;
  return () => {
    if (own.flags !== DEAD) unlink(own);
  };
}

/** The signal's subscribers in order, for the registry; an effect appears as a function that runs it. */
function subscribersOf(sig: SignalNode<unknown>): Set<Subscriber> {
  const subs = new Set<Subscriber>();
  const head = sig[HEAD];
  if (head === null) return subs;
  let l = head;
  do {
    const sub = l.sub;
    if ((l.flags & STALE) === 0) subs.add(typeof sub === 'function' ? sub : runnerOf(sub));
    l = l.next!;
  } while (l !== head);
  return subs;
}

const runners = new WeakMap<EffectState, Subscriber>();
function runnerOf(e: EffectState): Subscriber {
  let run = runners.get(e);
  if (run === undefined) {
    run = () => {
      const base = running;
      try {
        runEffect(e);
      } finally {
        running = base;
      }
    };
    runners.set(e, run);
  }
  return run;
}

// One getter/setter pair for all signals, so they all share one shape.
const SIGNAL_VALUE: PropertyDescriptor = { get: readValue, set: writeValue, enumerable: true, configurable: true };

// Signals and computed objects are made by bare constructors whose prototype
// is Object.prototype: still plain objects, but each kind grows from a root
// shape of its own. From the root that every `{}` shares, the second kind to
// define a `value` accessor would fall into slow dictionary mode.
interface PlainConstructor<A extends unknown[], R> {
  new (...args: A): R;
  prototype: object;
}

const SignalObject = function <T>(this: SignalNode<T>, initial: T): void {
  // Members in the same order as an object literal would list them.
  Object.defineProperty(this, 'value', SIGNAL_VALUE);
  this.peek = peekValue;
  this._subscribe = subscribe;
  (this as { _qv: true })._qv = true;
  this[VALUE] = initial;
  this[HEAD] = null;
  this[CUR] = null;
  this[QUEUED] = 0;
} as unknown as PlainConstructor<[unknown], SignalNode<unknown>>;
SignalObject.prototype = Object.prototype;

// Registry records share one getter, which reads the signal's list through the weak reference.
const RECORD_SUBS: PropertyDescriptor = {
  get(this: SignalRecord): Set<Subscriber> {
    const sig = this.ref.deref();
    return sig === undefined ? new Set() : subscribersOf(sig as SignalNode<unknown>);
  },
  enumerable: true,
};

export function signal<T>(): Signal<T | undefined>;
export function signal<T>(initial: T, label?: unknown): Signal<T>;
export function signal<T>(initial?: T, label?: unknown): Signal<T | undefined> {
  const sig = new SignalObject(initial) as SignalNode<T | undefined>;
  if (registry.length < REGISTRY_LIMIT) {
    const record = { ref: new WeakRef(sig), createdAt: Date.now() } as unknown as SignalRecord;
    Object.defineProperty(record, 'subs', RECORD_SUBS);
    if (arguments.length > 1) record.label = label;
    registry.push(record);
  }
  return sig;
}

/**
 * Runs `fn` now and again whenever a signal it read in its latest run
 * changes. Effects created during a run are disposed before the next run.
 */
export function effect(fn: () => unknown): Disposer {
  return createEffect(fn, null);
}

/** An effect; with a target, each run stores the result of `fn` into it (a computed value). */
function createEffect(fn: () => unknown, target: SignalNode<unknown> | null): Disposer {
  const state = new EffectState(fn, target);
  const dispose: Disposer = () => {
    state.flags |= DISPOSED;
    release(state);
  };
  const base = running;
  try {
    runEffect(state);
  } finally {
    running = base;
  }
  // Entered only after a successful first run: a throwing effect is never owned.
  if (base !== undefined) (base.children ??= []).push(dispose);
  if (ownerList !== null) ownerList.push(dispose);
  return dispose;
}

function runEffect(e: EffectState): void {
  const flags = e.flags;
  if ((flags & DISPOSED) !== 0) return;
  if (flags < RUN) {
    for (let link = e.deps; link !== null; link = link.nextDep) link.flags = STALE;
  } else {
    // Inside one of its own runs, which has left by the rules what it read
    // so far: all of it is stale again. The links stay where they are, so
    // that the outer run can undo its pointing at its end.
    e.flags = flags | REENTERED;
    for (let link = e.deps; link !== null; link = link.nextDep) link.flags |= STALE;
  }
  const children = e.children;
  if (children !== null && children.length !== 0) disposeAll(children);
  running = e;
  e.lastRead = null;
  e.flags = (e.flags & ~ALL_READ) + RUN;
  try {
    const target = e.target;
    if (target === null) e.fn();
    else {
      const next = e.fn();
      if (!same(next, target[VALUE])) {
        target[VALUE] = next;
        // What `changed` would do for a lone effect subscriber, the usual
        // case along a chain of computed values, without its call.
        const head = target[HEAD];
        if (head !== null && head.next === head && head.flags === 0 && batchDepth === 0 && target._debugInfo === undefined) {
          const sub = head.sub;
          if (typeof sub === 'function') changed(target);
          else runEffect(sub);
        } else changed(target);
      }
    }
  } finally {
    const left = (e.flags -= RUN);
    // The outermost run ends: signals point back where they did, and what
    // the run (or one nested in it) did not read again, it has left. Nothing
    // to do when it stayed on the fast path and read every dependency again.
    if (left < RUN && ((left & (DISPOSED | REENTERED | POINTING)) !== 0 || ((left & ALL_READ) === 0 && e.deps !== null))) finishRuns(e);
  }
}

/** Undoes the pointing and unlinks the effect's links that are still stale. */
function finishRuns(e: EffectState): void {
  e.flags &= ~(REENTERED | POINTING);
  let prev: Link | null = null;
  for (let link = e.deps; link !== null; ) {
    const next = link.nextDep;
    let flags = link.flags;
    if ((flags & POINTED) !== 0) {
      link.sig[CUR] = link.save;
      link.save = null;
      flags &= ~POINTED;
    }
    if (flags === STALE) {
      unlink(link);
      if (prev === null) e.deps = next;
      else prev.nextDep = next;
    } else {
      link.flags = flags;
      prev = link;
    }
    link = next;
  }
}

/** Leaves every list the effect stands in and disposes its children. */
function release(e: EffectState): void {
  if (e.flags >= RUN) {
    // Disposed inside its own run: the run's end unlinks what is stale.
    for (let link = e.deps; link !== null; link = link.nextDep) link.flags |= STALE;
  } else {
    for (let link = e.deps; link !== null; link = link.nextDep) unlink(link);
    e.deps = null;
  }
  if (e.children !== null) disposeAll(e.children);
}

function disposeAll(children: Disposer[]): void {
  for (let dispose = children.pop(); dispose !== undefined; dispose = children.pop()) dispose();
}

const INNER: unique symbol = Symbol('inner');

interface ComputedNode<T> extends ReadonlySignal<T> {
  [INNER]: SignalNode<T>;
}

function readComputed<T>(this: ComputedNode<T>): T {
  return read(this[INNER]);
}

function writeComputed(): void {
  throw new Error('[glimra] computed signals are read-only');
}

function peekComputed<T>(this: ComputedNode<T>): T {
  return this[INNER][VALUE];
}

function subscribeComputed<T>(this: ComputedNode<T>, fn: Subscriber): Disposer {
  return this[INNER]._subscribe(fn);
}

const COMPUTED_VALUE: PropertyDescriptor = { get: readComputed, set: writeComputed, enumerable: true, configurable: true };

const ComputedObject = function <T>(this: ComputedNode<T>, inner: SignalNode<T>): void {
  Object.defineProperty(this, 'value', COMPUTED_VALUE);
  this.peek = peekComputed;
  this._subscribe = subscribeComputed;
  (this as { _qv: true })._qv = true;
  this[INNER] = inner;
} as unknown as PlainConstructor<[SignalNode<unknown>], ComputedNode<unknown>>;
ComputedObject.prototype = Object.prototype;

/** A read-only signal holding `fn()`, recomputed eagerly when its inputs change. */
export function computed<T>(fn: () => T): ReadonlySignal<T> {
  // Holds no value until the first computation, which happens right below.
  const inner = signal<T>() as SignalNode<T>;
  createEffect(fn, inner as SignalNode<unknown>);
  return new ComputedObject(inner) as ComputedNode<T>;
}

/**
 * Runs `fn` with notifications held back; the outermost batch then calls
 * each queued subscriber once, in first-queued order.
 */
export function batch(fn: () => unknown): void {
  if (batchDepth++ === 0) batchEpoch += 1;
  try {
    fn();
  } finally {
    batchDepth -= 1;
    // An error from the flush takes the place of one from `fn`.
    if (batchDepth === 0 && pending.length > 0) flush();
  }
}

export function isSignal(value: unknown): value is ReadonlySignal<unknown> {
  return typeof value === 'object' && value !== null && (value as { _qv?: unknown })._qv === true;
}

/** Installs (or, with null, removes) the list that collects new effects' disposers. */
export function setOwnerList(list: Disposer[] | null | undefined): void {
  ownerList = list ?? null;
}

export function currentOwnerList(): Disposer[] | null {
  return ownerList;
}
