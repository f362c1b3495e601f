// Test support for the workspace's asynchronous steps: a bridge over several
// folders whose calls can be held and let go in any order, or made to fail,
// and a draft store whose saves fail on demand.
import { memoryDraftStore, type DraftStore } from '../draft-store';
import type { SearchAnswer } from '../textsearch';
import type { FolderRef, FolderRoot, TreeEntry } from '../types';
import type { AppBridge } from './workspace';
import type { SearchBridge } from './search';

export function entry(path: string): TreeEntry {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile: true };
}

type Op = 'readTree' | 'readFile' | 'writeFile' | 'searchText' | 'httpRequest';

interface Held {
  op: Op;
  root: FolderRoot | undefined;
  path: string;
  go(): void;
  fail(error: unknown): void;
}

export interface ScriptedBridge {
  readonly bridge: AppBridge & SearchBridge;
  /** The folder each "Open folder…" picks, in turn. */
  readonly picks: FolderRef[];
  /** Every file written, as [root, path, text]. */
  readonly writes: [FolderRoot | undefined, string, string][];
  /** From now on, calls of `op` (on `path`, when given) wait until let go. */
  hold(op: Op, path?: string): void;
  /** Lets the held calls of `op` on `root` (and `path`) answer, oldest first. */
  release(op: Op, root: FolderRoot | undefined, path?: string): Promise<void>;
  /** Makes the held calls of `op` on `root` fail with `error`. */
  failHeld(op: Op, root: FolderRoot, error: unknown): Promise<void>;
  /** How many calls wait. */
  held(): number;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * A bridge over `folders` (root path → files). A file read answers the
 * file's text or "No such file or directory (os error 2)"; a search finds
 * the lines holding the query.
 */
export function scriptedBridge(folders: Record<string, Record<string, string>>, rag?: string): ScriptedBridge {
  const picks: FolderRef[] = [];
  const writes: [FolderRoot | undefined, string, string][] = [];
  const holding: { op: Op; path?: string }[] = [];
  const waiting: Held[] = [];
  const filesOf = (root: FolderRoot | undefined) => folders[String(root)] ?? {};

  function call<T>(op: Op, root: FolderRoot | undefined, path: string, answer: () => T): Promise<T> {
    const rule = holding.find((h) => h.op === op && (h.path === undefined || h.path === path));
    if (rule === undefined) return Promise.resolve().then(answer);
    return new Promise<T>((resolve, reject) => {
      waiting.push({
        op,
        root,
        path,
        go: () => {
          try {
            resolve(answer());
          } catch (error) {
            reject(error);
          }
        },
        fail: reject,
      });
    });
  }

  function read(root: FolderRoot, path: string): string {
    const files = filesOf(root);
    if (!Object.hasOwn(files, path)) throw 'No such file or directory (os error 2)';
    return files[path];
  }

  function search(root: FolderRoot, query: string): SearchAnswer {
    const results = [];
    for (const [path, text] of Object.entries(filesOf(root))) {
      const lines = text.split('\n');
      for (let i = 0; i < lines.length; i++) {
        const column = lines[i].indexOf(query);
        if (column >= 0) results.push({ path, line: i + 1, column: column + 1, length: query.length, text: lines[i] });
      }
    }
    return { results, capped: false };
  }

  const bridge: AppBridge & SearchBridge = {
    pickFolder: async () => picks.shift() ?? null,
    readTree: (root) => call('readTree', root, '', () => Object.keys(filesOf(root)).map(entry)),
    readFile: (root, path) => call('readFile', root, path, () => read(root, path)),
    writeFile: (root, path, text) =>
      call('writeFile', root, path, () => {
        writes.push([root, path, text]);
        if (root !== undefined) filesOf(root)[path] = text;
        return null;
      }),
    writeBundle: async () => ({ written: 2, mode: 'project' }),
    appendLive: async () => null,
    httpRequest: (request) =>
      call('httpRequest', undefined, request.url, () => ({
        status: 200,
        body: rag ?? JSON.stringify({ hits: [{ text: 'Use limit().', source: 'docs/orm.md', score: 0.9 }] }),
      })),
    searchText: (root, query) => call('searchText', root, query, () => search(root, query)),
  };

  async function letGo(op: Op, root: FolderRoot | undefined, path: string | undefined, how: (h: Held) => void) {
    for (const h of waiting.filter((w) => w.op === op && w.root === root && (path === undefined || w.path === path))) {
      waiting.splice(waiting.indexOf(h), 1);
      how(h);
      await settle();
    }
    await settle();
  }

  return {
    bridge,
    picks,
    writes,
    hold: (op, path) => void holding.push({ op, path }),
    release: (op, root, path) => letGo(op, root, path, (h) => h.go()),
    failHeld: (op, root, error) => letGo(op, root, undefined, (h) => h.fail(error)),
    held: () => waiting.length,
  };
}

export interface ScriptedStore extends DraftStore {
  readonly texts: Map<string, string>;
  /** While not null, every save fails with it. */
  failing: unknown;
  /** While set, loads and removals wait for it. */
  gate: Promise<void> | null;
}

/** A draft store in memory whose saves fail, and whose loads and removals wait, on demand. */
export function scriptedStore(): ScriptedStore {
  const inner = memoryDraftStore();
  const store: ScriptedStore = {
    texts: inner.texts,
    failing: null,
    gate: null,
    load: async (folder, slot) => {
      await store.gate;
      return inner.load(folder, slot);
    },
    remove: async (folder, slot) => {
      await store.gate;
      await inner.remove(folder, slot);
    },
    save: async (folder, text, slot) => {
      if (store.failing !== null) throw store.failing;
      await inner.save(folder, text, slot);
    },
  };
  return store;
}
