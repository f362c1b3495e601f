// Where review drafts are kept: on the desktop the host's draft commands
// (the user's data folder, never the project); in a browser localStorage,
// under a key of the folder's own: two folders of the same name are two
// folders. The page keeps each folder's handle beside a key it made for it
// (in IndexedDB, where handles can be stored) and finds the key again by
// asking which stored handle stands for the same folder.
//
// Each folder has two slots: its draft, and the aside, where the review is
// saved while the draft cannot be read and must be kept as it is.
import type { Bridge } from './bridge';
import type { DirHandle, FolderRef } from './types';

export type DraftSlot = 'main' | 'aside';

export interface DraftStore {
  /** The draft's JSON text (or, from an older host, its parsed value); null when there is none. */
  load(folder: FolderRef, slot?: DraftSlot): Promise<unknown>;
  save(folder: FolderRef, text: string, slot?: DraftSlot): Promise<void>;
  remove(folder: FolderRef, slot?: DraftSlot): Promise<void>;
}

export const BROWSER_DRAFT_PREFIX = 'glimra-code-viewer:draft:';
const BROWSER_ASIDE_PREFIX = 'glimra-code-viewer:draft-aside:';

/** The localStorage key of the draft of the folder known by `key`. */
export function browserDraftKey(key: string, slot: DraftSlot = 'main'): string {
  return (slot === 'aside' ? BROWSER_ASIDE_PREFIX : BROWSER_DRAFT_PREFIX) + key;
}

/** The folder handles the page has seen, each with the key it made for it. */
export interface HandleRecords {
  all(): Promise<{ key: string; handle: DirHandle }[]>;
  add(record: { key: string; handle: DirHandle }): Promise<void>;
}

/**
 * The key of a folder's drafts in the browser: the one stored with a handle
 * of the same folder, or a new one stored with this handle.
 */
export function folderKeys(records: HandleRecords, newKey: () => string = () => crypto.randomUUID()) {
  // One look-up per handle, so two saves at once cannot make two keys.
  const known = new WeakMap<DirHandle, Promise<string>>();
  async function find(handle: DirHandle): Promise<string> {
    for (const record of await records.all()) {
      if (record.handle === handle || (handle.isSameEntry !== undefined && (await handle.isSameEntry(record.handle)))) {
        return record.key;
      }
    }
    const key = newKey();
    await records.add({ key, handle });
    return key;
  }
  return (folder: FolderRef): Promise<string> => {
    if (typeof folder.root === 'string') return Promise.resolve(folder.root === '' ? folder.label : folder.root);
    const handle = folder.root;
    let key = known.get(handle);
    if (key === undefined) {
      key = find(handle);
      known.set(handle, key);
      // A failed look-up is tried again next time.
      key.catch(() => known.delete(handle));
    }
    return key;
  };
}

const HANDLE_DB = 'glimra-code-viewer';
const HANDLE_STORE = 'folders';

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Folder handles in the page's IndexedDB. */
export function indexedDbRecords(factory: IDBFactory = indexedDB): HandleRecords {
  let db: Promise<IDBDatabase> | null = null;
  const open = () => {
    if (db === null) {
      const req = factory.open(HANDLE_DB, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(HANDLE_STORE, { keyPath: 'key' });
      db = request(req);
      db.catch(() => (db = null));
    }
    return db;
  };
  return {
    async all() {
      const store = (await open()).transaction(HANDLE_STORE, 'readonly').objectStore(HANDLE_STORE);
      return request(store.getAll() as IDBRequest<{ key: string; handle: DirHandle }[]>);
    },
    async add(record) {
      const store = (await open()).transaction(HANDLE_STORE, 'readwrite').objectStore(HANDLE_STORE);
      await request(store.add(record));
    },
  };
}

/** The path string a desktop folder's draft is keyed by. */
function desktopRoot(folder: FolderRef): string {
  if (typeof folder.root !== 'string') throw new TypeError('A desktop folder has a path for its root.');
  return folder.root;
}

/** The host commands' arguments naming a folder's slot. */
function hostArgs(folder: FolderRef, slot: DraftSlot | undefined): Record<string, string> {
  const args: Record<string, string> = { root: desktopRoot(folder) };
  if (slot === 'aside') args['slot'] = slot;
  return args;
}

export function hostDraftStore(invoke: Bridge['hostInvoke']): DraftStore {
  return {
    load: (folder, slot) => invoke('load_draft', hostArgs(folder, slot)),
    save: async (folder, text, slot) => {
      await invoke('save_draft', { ...hostArgs(folder, slot), draft: text });
    },
    remove: async (folder, slot) => {
      await invoke('delete_draft', hostArgs(folder, slot));
    },
  };
}

/** Storage errors (quota, privacy mode) reject, so autosave reports them. */
export function browserDraftStore(
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>,
  keyOf: (folder: FolderRef) => Promise<string>,
): DraftStore {
  return {
    load: async (folder, slot) => storage.getItem(browserDraftKey(await keyOf(folder), slot)),
    save: async (folder, text, slot) => storage.setItem(browserDraftKey(await keyOf(folder), slot), text),
    remove: async (folder, slot) => storage.removeItem(browserDraftKey(await keyOf(folder), slot)),
  };
}

/** Keeps drafts in memory only; for a workspace that has no real store. */
export function memoryDraftStore(): DraftStore & { readonly texts: Map<string, string> } {
  const texts = new Map<string, string>();
  // The aside's key carries a suffix no folder path or name ends with.
  const key = (folder: FolderRef, slot?: DraftSlot) =>
    (typeof folder.root === 'string' ? folder.root : folder.label) + (slot === 'aside' ? '\u0000aside' : '');
  return {
    texts,
    load: async (folder, slot) => texts.get(key(folder, slot)) ?? null,
    save: async (folder, text, slot) => {
      texts.set(key(folder, slot), text);
    },
    remove: async (folder, slot) => {
      texts.delete(key(folder, slot));
    },
  };
}

/** The page's store for the mode it runs in. */
export function pageDraftStore(bridge: Pick<Bridge, 'isDesktop' | 'hostInvoke'>): DraftStore {
  if (bridge.isDesktop) return hostDraftStore(bridge.hostInvoke);
  try {
    // Reading the property itself throws where storage is blocked.
    if (typeof localStorage !== 'undefined' && localStorage !== null && typeof indexedDB !== 'undefined') {
      return browserDraftStore(localStorage, folderKeys(indexedDbRecords()));
    }
  } catch {
    // fall through: drafts last as long as the page
  }
  return memoryDraftStore();
}
