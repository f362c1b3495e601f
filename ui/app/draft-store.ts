// Where review drafts are kept: on the desktop the host's draft commands
// (the user's data folder, never the project); in a browser localStorage,
// under a key made from the folder's name.
//
// Each folder has two slots: its draft, and the aside, where the review is
// saved while the draft cannot be read and must be kept as it is.
import type { Bridge } from './bridge';
import type { FolderRef } from './types';

export type DraftSlot = 'main' | 'aside';

export interface DraftStore {
  /** The draft's JSON text (or, from an older host, its parsed value); null when there is none. */
  load(folder: FolderRef, slot?: DraftSlot): Promise<unknown>;
  save(folder: FolderRef, text: string, slot?: DraftSlot): Promise<void>;
  remove(folder: FolderRef, slot?: DraftSlot): Promise<void>;
}

export const BROWSER_DRAFT_PREFIX = 'glimra-code-viewer:draft:';
const BROWSER_ASIDE_PREFIX = 'glimra-code-viewer:draft-aside:';

/** The localStorage key of a folder's draft in browser mode. */
export function browserDraftKey(folder: FolderRef, slot: DraftSlot = 'main'): string {
  return (slot === 'aside' ? BROWSER_ASIDE_PREFIX : BROWSER_DRAFT_PREFIX) + folder.label;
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
export function browserDraftStore(storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>): DraftStore {
  return {
    load: async (folder, slot) => storage.getItem(browserDraftKey(folder, slot)),
    save: async (folder, text, slot) => storage.setItem(browserDraftKey(folder, slot), text),
    remove: async (folder, slot) => storage.removeItem(browserDraftKey(folder, slot)),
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
    if (typeof localStorage !== 'undefined' && localStorage !== null) return browserDraftStore(localStorage);
  } catch {
    // fall through: drafts last as long as the page
  }
  return memoryDraftStore();
}
