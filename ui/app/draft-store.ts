// Where review drafts are kept: on the desktop the host's draft commands
// (the user's data folder, never the project); in a browser localStorage,
// under a key made from the folder's name.
import type { Bridge } from './bridge';
import type { FolderRef } from './types';

export interface DraftStore {
  /** The draft's JSON text (or, from an older host, its parsed value); null when there is none. */
  load(folder: FolderRef): Promise<unknown>;
  save(folder: FolderRef, text: string): Promise<void>;
  remove(folder: FolderRef): Promise<void>;
}

export const BROWSER_DRAFT_PREFIX = 'glimra-code-viewer:draft:';

/** The localStorage key of a folder's draft in browser mode. */
export function browserDraftKey(folder: FolderRef): string {
  return BROWSER_DRAFT_PREFIX + folder.label;
}

/** The path string a desktop folder's draft is keyed by. */
function desktopRoot(folder: FolderRef): string {
  if (typeof folder.root !== 'string') throw new TypeError('A desktop folder has a path for its root.');
  return folder.root;
}

export function hostDraftStore(invoke: Bridge['hostInvoke']): DraftStore {
  return {
    load: (folder) => invoke('load_draft', { root: desktopRoot(folder) }),
    save: async (folder, text) => {
      await invoke('save_draft', { root: desktopRoot(folder), draft: text });
    },
    remove: async (folder) => {
      await invoke('delete_draft', { root: desktopRoot(folder) });
    },
  };
}

/** Storage errors (quota, privacy mode) reject, so autosave reports them. */
export function browserDraftStore(storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>): DraftStore {
  return {
    load: async (folder) => storage.getItem(browserDraftKey(folder)),
    save: async (folder, text) => storage.setItem(browserDraftKey(folder), text),
    remove: async (folder) => storage.removeItem(browserDraftKey(folder)),
  };
}

/** Keeps drafts in memory only; for a workspace that has no real store. */
export function memoryDraftStore(): DraftStore & { readonly texts: Map<string, string> } {
  const texts = new Map<string, string>();
  const key = (folder: FolderRef) => (typeof folder.root === 'string' ? folder.root : folder.label);
  return {
    texts,
    load: async (folder) => texts.get(key(folder)) ?? null,
    save: async (folder, text) => {
      texts.set(key(folder), text);
    },
    remove: async (folder) => {
      texts.delete(key(folder));
    },
  };
}

/** The page's store for the mode it runs in. */
export function pageDraftStore(bridge: Pick<Bridge, 'isDesktop' | 'hostInvoke'>): DraftStore {
  if (bridge.isDesktop) return hostDraftStore(bridge.hostInvoke);
  try {
    // Reading the property itself throws where storage is blocked.
    if (typeof localStorage !== 'undefined' && localStorage !== null) return browserDraftStore(localStorage);
  } catch {
    // fall through: drafts last as long as the page
  }
  return memoryDraftStore();
}
