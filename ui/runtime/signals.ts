/*
 * Signals, computed values, effects and batching.
 *
 * The graph
 * ---------
 * A signal holds one value and an insertion-ordered Set of subscriber
 * functions (made on first use; a registry record needs it at once). All
 * signals share one accessor pair and one set of methods and keep their
 * state under module-private symbols. An effect's identity is its `run`
 * function: reading a signal's `value` while an effect runs adds that `run`
 * to the signal's set and remembers the set in the effect's dependency list.
 * The edges go one way only (signal -> run); the effect keeps just enough to
 * cut them again.
 *
 *   signal.subs: Set<run>  <──────  effect.deps: [subs, subs, …]
 *                                   effect.children: [dispose, …]
 *
 * Every run first cuts all edges of the previous run and disposes the effects
 * created by it, then re-reads. So an effect is subscribed exactly to what its
 * latest run read (a branch not taken costs nothing), and an effect that has
 * just run stands last in the sets it joined.
 *
 * Notification is synchronous and push-only: a write compares with
 * `Object.is`, snapshots the set and calls each function in order; there is
 * no scheduler and no ordering by depth, so an effect reading both a signal
 * and something computed from it may run twice for one write. Inside
 * `batch`, writes only queue their subscribers in the pending list (first
 * queued, first run, each once); the outermost `batch` flushes it once. An
 * effect's run carries the epoch of the batch that last queued it, so only
 * other subscribers need a Set to be queued once: hashing every queued run
 * cost as much as running it.
 *
 * A computed value is an eager effect writing into a hidden signal; the
 * write is part of the effect's run rather than a function of its own.
 *
 * Owner lists let a caller collect the disposers of every effect created
 * while the list is installed, whatever effect is running; the template
 * renderer uses them for reactive regions.
 *
 * Cost: a write that reaches N subscribers allocates the one snapshot array
 * and makes N calls (a lone subscriber is called directly). Effects reuse
 * their dependency and child arrays across runs, and batches their pending
 * lists; a signal read several times in one run is recorded once. A signal
 * written again in the same batch, with nobody new in its set, queues
 * nothing.
 *
 * Re-joining the sets on every run is what keeps the subscriber order "last
 * added", and a Set delete followed by an add is costly (the table fills with
 * holes and rehashes). So a run does not leave a set in which it already
 * stands last: it keeps its place there ("kept") until it reads the signal
 * again, and leaves at the end of the run if it did not. A kept run must not
 * hear the signal meanwhile, since by the rules it has left: a write to a
 * signal with kept runs leaves them out of its snapshot or queue.
 */

/** A function in a signal's subscriber set; called with no arguments. */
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
  /** Adds `fn` to the subscriber set; the result removes exactly `fn`. */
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
  /** The signal's live subscriber set, not a copy. */
  subs: Set<Subscriber>;
}

const REGISTRY_LIMIT = 512;
const registry: SignalRecord[] = [];

/** Creation-ordered records of the first 512 signals; never read here. */
export const signalRegistry: readonly SignalRecord[] = registry;

// A mark only effects' runs carry: the batch that last queued the run.
const QUEUED_IN: unique symbol = Symbol('queuedIn');

type RunAction = Subscriber & { [QUEUED_IN]: number };

interface EffectState {
  run: RunAction;
  /** The signals whose sets hold `run` since the latest run read them. */
  deps: SignalNode<unknown>[];
  /** The previous run's `deps` while a run is in progress; those still kept hold `run`. */
  kept: SignalNode<unknown>[];
  /** How many of `kept` are still kept. */
  keptCount: number;
  /** Disposers of the effects created in the latest run. */
  children: Disposer[];
}

// Tracking context: the effect whose run is in progress, if any.
let running: EffectState | undefined;
// Not saved and restored by effect runs; its installer owns it.
let ownerList: Disposer[] | null = null;

let batchDepth = 0;
// Counts outermost batches; a signal stamped with the current one has queued
// all its subscribers already (the pending set only empties between batches).
let batchEpoch = 0;
// The pending set as a list, deduplicated by the runs' marks and, for other
// subscribers, by a Set. A flush takes the list whole; the spare is the list
// of the last flush, emptied, unless a flush further out still holds it.
let pending: Subscriber[] = [];
const pendingOthers = new Set<Subscriber>();
let spare: Subscriber[] | null = [];

function enqueue(fn: Subscriber): void {
  const mark = (fn as Partial<RunAction>)[QUEUED_IN];
  if (mark !== undefined) {
    if (mark === batchEpoch) return;
    (fn as RunAction)[QUEUED_IN] = batchEpoch;
  } else {
    if (pendingOthers.has(fn)) return;
    pendingOthers.add(fn);
  }
  pending.push(fn);
}

function flush(): void {
  const queued = pending;
  pending = spare ?? [];
  spare = null;
  pendingOthers.clear();
  try {
    callAll(queued);
  } finally {
    for (let fn = queued.pop(); fn !== undefined; fn = queued.pop());
    spare = queued;
  }
}

/** Calls every function; all run, then the first error (if any) is thrown. */
function callAll(fns: readonly Subscriber[]): void {
  let failed = false;
  let firstError: unknown;
  for (let i = 0; i < fns.length; i++) {
    try {
      fns[i]();
    } catch (err) {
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
const SUBS: unique symbol = Symbol('subs');
const QUEUED: unique symbol = Symbol('queued');
const LAST: unique symbol = Symbol('last');
const KEPT: unique symbol = Symbol('kept');

interface SignalNode<T> extends Signal<T> {
  [VALUE]: T;
  /** Made on the first subscription, unless the registry needed it first. */
  [SUBS]: Set<Subscriber> | null;
  /** The batch in which every subscriber was queued; 0 once one joins. */
  [QUEUED]: number;
  /** The last function in the set, when known; null when not known. */
  [LAST]: Subscriber | null;
  /** Runs kept in the set that have not read the signal again yet: mostly none or one. */
  [KEPT]: Subscriber | Subscriber[] | null;
}

function joined<T>(node: SignalNode<T>, fn: Subscriber): void {
  node[LAST] = fn;
  node[QUEUED] = 0;
}

function isKept<T>(node: SignalNode<T>, run: Subscriber): boolean {
  const kept = node[KEPT];
  return kept === run || (Array.isArray(kept) && kept.includes(run));
}

function keep<T>(node: SignalNode<T>, run: Subscriber): void {
  const kept = node[KEPT];
  if (kept === null) node[KEPT] = run;
  else if (Array.isArray(kept)) kept.push(run);
  else node[KEPT] = [kept, run];
}

function leave<T>(node: SignalNode<T>, fn: Subscriber): void {
  node[SUBS]!.delete(fn);
  if (node[LAST] === fn) node[LAST] = null;
}

function unkeep<T>(node: SignalNode<T>, run: Subscriber): void {
  const kept = node[KEPT];
  if (!Array.isArray(kept)) node[KEPT] = null;
  else if (kept.length === 1) node[KEPT] = null;
  else kept.splice(kept.indexOf(run), 1);
}

function readValue<T>(this: SignalNode<T>): T {
  const e = running;
  if (e !== undefined) {
    const run = e.run;
    if (this[LAST] === run) {
      // Already last in the set: either joined in this run, or kept from the
      // previous one and now read again, which counts as joining at the end.
      const kept = this[KEPT];
      if (kept === run) {
        this[KEPT] = null;
        e.keptCount--;
        e.deps.push(this);
        this[QUEUED] = 0;
      } else if (kept !== null && isKept(this, run)) {
        unkeep(this, run);
        e.keptCount--;
        e.deps.push(this);
        this[QUEUED] = 0;
      }
    } else {
      const subs = (this[SUBS] ??= new Set());
      const size = subs.size;
      // One lookup instead of has() and add(); a signal read several times
      // in one run is recorded once.
      subs.add(run);
      if (subs.size !== size) {
        e.deps.push(this);
        joined(this, run);
      } else if (this[KEPT] !== null && isKept(this, run)) {
        // Kept, but others joined after it: move to the end.
        unkeep(this, run);
        e.keptCount--;
        subs.delete(run);
        subs.add(run);
        e.deps.push(this);
        joined(this, run);
      }
    }
  }
  return this[VALUE];
}

/** The set's functions in order, without the runs that are kept but not members by the rules. */
function members(subs: Set<Subscriber>, kept: Subscriber | Subscriber[] | null): Subscriber[] {
  const all = Array.from(subs);
  if (kept === null) return all;
  return all.filter(Array.isArray(kept) ? (fn) => !kept.includes(fn) : (fn) => fn !== kept);
}

function writeValue<T>(this: SignalNode<T>, next: T): void {
  if (Object.is(next, this[VALUE])) return;
  this[VALUE] = next;
  changed(this);
}

/** Counts and notifies an accepted write; the value is stored already. */
function changed<T>(node: SignalNode<T>): void {
  const info = node._debugInfo;
  if (info) info.updateCount += 1;
  const subs = node[SUBS];
  if (subs === null || subs.size === 0) return;
  const kept = node[KEPT];
  const last = node[LAST];
  if (batchDepth > 0) {
    // Writing again in the same batch would queue nobody new.
    if (node[QUEUED] === batchEpoch) return;
    node[QUEUED] = batchEpoch;
    if (kept === null && last !== null && subs.size === 1) enqueue(last);
    else if (kept === null) for (const fn of subs) enqueue(fn);
    else for (const fn of members(subs, kept)) enqueue(fn);
    return;
  }
  // A lone subscriber is its own snapshot, and its error is the first one.
  if (kept === null && last !== null && subs.size === 1) return last();
  // Snapshot: functions added during the pass wait for the next write;
  // removed ones still run (a disposed effect returns at once).
  callAll(members(subs, kept));
}

function peekValue<T>(this: SignalNode<T>): T {
  return this[VALUE];
}

function subscribe<T>(this: SignalNode<T>, fn: Subscriber): Disposer {
  const subs = (this[SUBS] ??= new Set());
  const size = subs.size;
  subs.add(fn);
  // Already present: it keeps its place.
  if (subs.size !== size) joined(this, fn);
  return () => leave(this, fn);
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

const SignalObject = function <T>(this: SignalNode<T>, initial: T, subs: Set<Subscriber> | null): void {
  // Members in the same order as an object literal would list them.
  Object.defineProperty(this, 'value', SIGNAL_VALUE);
  this.peek = peekValue;
  this._subscribe = subscribe;
  (this as { _qv: true })._qv = true;
  this[VALUE] = initial;
  this[SUBS] = subs;
  this[QUEUED] = 0;
  this[LAST] = null;
  this[KEPT] = null;
} as unknown as PlainConstructor<[unknown, Set<Subscriber> | null], SignalNode<unknown>>;
SignalObject.prototype = Object.prototype;

export function signal<T>(): Signal<T | undefined>;
export function signal<T>(initial: T, label?: unknown): Signal<T>;
export function signal<T>(initial?: T, label?: unknown): Signal<T | undefined> {
  // A record shares the live set, so a recorded signal has one from the start.
  const recorded = registry.length < REGISTRY_LIMIT;
  const subs = recorded ? new Set<Subscriber>() : null;
  const sig = new SignalObject(initial, subs) as SignalNode<T | undefined>;
  if (subs !== null) {
    const record: SignalRecord = { ref: new WeakRef(sig), createdAt: Date.now(), subs };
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
  let disposed = false;
  const run = ((): void => {
    if (disposed) return;
    // A run that re-enters a run in progress: the outer run's kept sets have
    // been left by the rules.
    if (state.keptCount !== 0 || state.kept.length !== 0) dropKept(state);
    // Leave every set joined in the latest run, except those in which the
    // run stands last: it keeps its place there (see the top of the file).
    // The list changes places with the (empty) kept list, so the new run
    // records into a fresh one. Unsubscribing and disposing run no outside
    // code, so the order in which they happen does not show.
    const deps = state.deps;
    let count = 0;
    for (let i = 0; i < deps.length; i++) {
      const node = deps[i]!;
      if (node[LAST] !== run) leave(node, run);
      else {
        if (node[KEPT] === null) node[KEPT] = run;
        else keep(node, run);
        count++;
      }
    }
    state.deps = state.kept;
    state.kept = deps;
    state.keptCount = count;
    if (state.children.length !== 0) disposeAll(state.children);
    const saved = running;
    running = state;
    try {
      if (target === null) fn();
      else {
        const next = fn();
        if (!Object.is(next, target[VALUE])) {
          target[VALUE] = next;
          changed(target);
        }
      }
    } finally {
      running = saved;
      // What the run did not read again, it has left.
      dropKept(state);
    }
  }) as RunAction;
  // Present from the start, so that every run has the same shape.
  run[QUEUED_IN] = 0;
  const state: EffectState = { run, deps: [], kept: [], keptCount: 0, children: [] };
  const dispose: Disposer = () => {
    disposed = true;
    release(state);
  };
  run();
  // Entered only after a successful first run: a throwing effect is never owned.
  if (running !== undefined) running.children.push(dispose);
  if (ownerList !== null) ownerList.push(dispose);
  return dispose;
}

/** Leaves every set joined in the latest run and disposes its children. */
function release(state: EffectState): void {
  // Disposed during its own run: the kept sets go first.
  dropKept(state);
  const { run, deps } = state;
  // Popping is much cheaper than setting the length.
  for (let node = deps.pop(); node !== undefined; node = deps.pop()) leave(node, run);
  disposeAll(state.children);
}

function disposeAll(children: Disposer[]): void {
  for (let dispose = children.pop(); dispose !== undefined; dispose = children.pop()) dispose();
}

/** Ends the keeping of a run: leaves the sets it did not read again, empties the list. */
function dropKept(state: EffectState): void {
  const { run, kept } = state;
  if (state.keptCount === 0) {
    for (let node = kept.pop(); node !== undefined; node = kept.pop());
    return;
  }
  state.keptCount = 0;
  for (let node = kept.pop(); node !== undefined; node = kept.pop()) {
    // Read again during the run: it has joined the set anew.
    if (node[KEPT] === null || !isKept(node, run)) continue;
    unkeep(node, run);
    leave(node, run);
  }
}

const INNER: unique symbol = Symbol('inner');

interface ComputedNode<T> extends ReadonlySignal<T> {
  [INNER]: SignalNode<T>;
}

function readComputed<T>(this: ComputedNode<T>): T {
  return readValue.call<SignalNode<T>, [], T>(this[INNER]);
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
