// What a browser tab keeps of the opened folder between searches: each
// folder's entries and each file's searchable text, for as long as the
// browser's change records say nothing touched them. Chromium answers every
// listing, getFile() and read with a round trip to its browser process
// (tens of thousands of files take tens of seconds however many are in
// flight), so a search after the first asks only about what changed.
// Without change records every search walks and reads everything again.
import { entriesOf } from './browser-files';
import { MAX_SEARCH_BYTES, searchAborted } from './textsearch';
import type { DirHandle, FileHandle, WalkNotes } from './types';

/** One change under the observed folder, as the browser reports it. */
export interface ChangeRecord {
  /** "appeared", "disappeared", "modified", "moved", "unknown" (changes may be lost) or "errored" (watching stopped). */
  readonly type: string;
  readonly relativePathComponents: readonly string[];
  readonly relativePathMovedFrom?: readonly string[] | null;
}

export interface ChangeObserver {
  observe(handle: DirHandle, options: { recursive: boolean }): Promise<void>;
  disconnect(): void;
}

export type ObserverFactory = (onRecords: (records: readonly ChangeRecord[]) => void) => ChangeObserver;

/** The browser's own observer, where it has one. */
export function browserObserver(): ObserverFactory | undefined {
  const ctor = (globalThis as { FileSystemObserver?: new (cb: (records: ChangeRecord[]) => void) => ChangeObserver })
    .FileSystemObserver;
  return ctor ? (onRecords) => new ctor((records) => onRecords(records)) : undefined;
}

export interface FileNode {
  readonly kind: 'file';
  readonly path: string;
  readonly handle: FileHandle;
  /** Bumped by every change to the file: a read begun before it is not kept. */
  gen: number;
  /** Kept text; null for a file the search skips; absent when not kept. */
  text?: string | null;
}

interface DirNode {
  readonly kind: 'directory';
  readonly path: string;
  readonly handle: DirHandle;
  gen: number;
  /** The entries last listed, in the browser's order (null before the first listing). */
  entries: Node[] | null;
  /** Entries by name that may be taken over by the next listing (a changed one is removed). */
  byName: Map<string, Node>;
  /** Whether `entries` still hold: no change since they were listed. */
  fresh: boolean;
}

type Node = FileNode | DirNode;

/** Folders listed at once: the browser answers each in its own time. */
const WALK_WIDTH = 64;

/**
 * How long after a folder appears nothing learnt is kept: the browser starts
 * watching a new folder only once it has seen it, and what happens inside
 * before that is never reported.
 */
export const SETTLE_MS = 500;

/** Kept text at most, in UTF-16 code units; beyond it files are read each time. */
export const KEPT_TEXT_UNITS = 32 * 1024 * 1024;

/** A file's text for the search: null when it is too large or not UTF-8 text. */
async function searchableText(handle: FileHandle): Promise<string | null> {
  const file = await handle.getFile();
  if (file.size !== undefined && file.size > MAX_SEARCH_BYTES) return null;
  if (!file.arrayBuffer) return file.text();
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(await file.arrayBuffer());
  } catch {
    return null;
  }
}

export interface ProjectIndex {
  readonly root: DirHandle;
  /** Every file the search reads, in listing order (a folder's entries in the browser's order, depth first). */
  files(signal?: AbortSignal): Promise<FileNode[]>;
  /** The file's searchable text, from memory when nothing changed it since it was read. */
  text(file: FileNode): Promise<string | null>;
  /** Stops watching; nothing is kept any more. */
  close(): void;
}

export function createProjectIndex(
  root: DirHandle,
  skip: (name: string) => boolean,
  observerFactory: ObserverFactory | undefined,
  clock: () => number = () => performance.now(),
): ProjectIndex {
  const newDir = (handle: DirHandle, path: string): DirNode => ({
    kind: 'directory',
    path,
    handle,
    gen: 0,
    entries: null,
    byName: new Map(),
    fresh: false,
  });
  let top = newDir(root, '');
  let observer: ChangeObserver | null = null;
  // Whether change records arrive: only then is anything kept.
  let live = false;
  let gaveUp = observerFactory === undefined;
  let lastStructural = -Infinity;
  let kept = 0;

  function forget(node: Node): void {
    if (node.kind === 'file') {
      node.gen += 1;
      if (typeof node.text === 'string') kept -= node.text.length;
      delete node.text;
      return;
    }
    node.gen += 1;
    node.fresh = false;
    for (const child of node.byName.values()) forget(child);
    node.byName = new Map();
  }

  function reset(): void {
    forget(top);
    top = newDir(root, '');
    kept = 0;
  }

  function stale(dir: DirNode): void {
    dir.gen += 1;
    dir.fresh = false;
  }

  /** Marks what a change at `parts` may have altered. */
  function touch(parts: readonly string[], contentOnly: boolean): void {
    if (parts.length === 0) {
      reset();
      return;
    }
    if (!contentOnly) lastStructural = clock();
    let dir = top;
    for (const piece of parts.slice(0, -1)) {
      // Inside a folder the search never enters.
      if (skip(piece)) return;
      const next = dir.byName.get(piece);
      if (next?.kind !== 'directory') {
        stale(dir);
        return;
      }
      dir = next;
    }
    const name = parts[parts.length - 1];
    const node = dir.byName.get(name);
    if (contentOnly && node?.kind === 'file') {
      forget(node);
      return;
    }
    if (contentOnly && node?.kind === 'directory') {
      stale(node);
      return;
    }
    if (node) {
      forget(node);
      dir.byName.delete(name);
    }
    stale(dir);
  }

  function onRecords(records: readonly ChangeRecord[]): void {
    for (const record of records) {
      if (record.type === 'errored') {
        // Watching stopped: start again at the next search.
        observer?.disconnect();
        observer = null;
        live = false;
        reset();
      } else if (record.type === 'unknown') {
        lastStructural = clock();
        reset();
      } else {
        touch(record.relativePathComponents, record.type === 'modified');
        if (record.relativePathMovedFrom) touch(record.relativePathMovedFrom, false);
      }
    }
  }

  let starting: Promise<void> | null = null;
  function watch(): Promise<void> {
    if (observer !== null || gaveUp) return Promise.resolve();
    starting ??= begin().finally(() => {
      starting = null;
    });
    return starting;
  }

  async function begin(): Promise<void> {
    if (observerFactory === undefined) return;
    const made = observerFactory(onRecords);
    try {
      await made.observe(root, { recursive: true });
    } catch {
      // This browser cannot watch the folder: every search reads afresh.
      made.disconnect();
      gaveUp = true;
      return;
    }
    observer = made;
    live = true;
    // Listed before watching began: not to be trusted.
    reset();
  }

  const keepable = (gen: number, current: number, started: number) =>
    live && gen === current && started - lastStructural >= SETTLE_MS;

  return {
    root,
    async files(signal) {
      await watch();
      if (!live) reset();
      const base = top;
      let running = 0;
      const waiting: (() => void)[] = [];
      async function listed(dir: DirNode): Promise<(DirHandle | FileHandle)[] | null> {
        if (running >= WALK_WIDTH) await new Promise<void>((resolve) => waiting.push(resolve));
        running += 1;
        try {
          const notes: WalkNotes = { unreadableDirs: 0, unnamed: 0 };
          const entries = await entriesOf(dir.handle, notes, dir === base);
          return notes.unreadableDirs > 0 ? null : entries;
        } finally {
          running -= 1;
          waiting.shift()?.();
        }
      }
      async function list(dir: DirNode): Promise<void> {
        const gen = dir.gen;
        const started = clock();
        const handles = await listed(dir);
        const entries: Node[] = [];
        const byName = new Map<string, Node>();
        for (const handle of handles ?? []) {
          if (handle.kind === 'directory' && skip(handle.name)) continue;
          const path = dir.path === '' ? handle.name : `${dir.path}/${handle.name}`;
          const old = dir.byName.get(handle.name);
          const node: Node =
            old !== undefined && old.kind === handle.kind
              ? old
              : handle.kind === 'file'
                ? { kind: 'file', path, handle, gen: 0 }
                : newDir(handle, path);
          if (old !== undefined && old !== node) forget(old);
          entries.push(node);
          byName.set(handle.name, node);
        }
        for (const [name, old] of dir.byName) if (!byName.has(name)) forget(old);
        dir.entries = entries;
        dir.byName = byName;
        // An unreadable folder is listed empty and asked again next time.
        dir.fresh = handles !== null && keepable(gen, dir.gen, started);
      }
      async function ensure(dir: DirNode): Promise<void> {
        if (signal?.aborted) throw searchAborted();
        if (!dir.fresh || dir.entries === null) await list(dir);
        const below = (dir.entries ?? []).filter((e): e is DirNode => e.kind === 'directory');
        if (below.length > 0) await Promise.all(below.map(ensure));
      }
      await ensure(base);
      const out: FileNode[] = [];
      const collect = (dir: DirNode) => {
        for (const entry of dir.entries ?? []) {
          if (entry.kind === 'file') out.push(entry);
          else collect(entry);
        }
      };
      collect(base);
      return out;
    },
    async text(file) {
      if (file.text !== undefined) return file.text;
      const gen = file.gen;
      const started = clock();
      const text = await searchableText(file.handle);
      const size = text === null ? 0 : text.length;
      if (keepable(gen, file.gen, started) && file.text === undefined && kept + size <= KEPT_TEXT_UNITS) {
        file.text = text;
        kept += size;
      }
      return text;
    },
    close() {
      observer?.disconnect();
      observer = null;
      live = false;
      gaveUp = true;
      reset();
    },
  };
}
