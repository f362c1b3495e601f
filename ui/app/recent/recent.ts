// The folders reviewed before, as the start screen lists them. The host
// keeps the list; the page notes each folder it opens and, as each draft is
// saved, the draft's comment count.
import type { DraftStore } from '../draft-store';
import type { FolderRef } from '../types';

export interface RecentFolder {
  root: string;
  name: string;
  comments: number;
  /** Milliseconds since the epoch. */
  lastReviewed: number;
  /** False when the folder is gone. */
  exists: boolean;
}

/** The entries of the host's answer that have the expected shape. */
export function parseRecent(value: unknown): RecentFolder[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((e: unknown): RecentFolder[] => {
    if (typeof e !== 'object' || e === null) return [];
    const o = e as Record<string, unknown>;
    if (typeof o.root !== 'string' || o.root === '') return [];
    return [
      {
        root: o.root,
        name: typeof o.name === 'string' && o.name !== '' ? o.name : o.root,
        comments: typeof o.comments === 'number' ? o.comments : 0,
        lastReviewed: typeof o.lastReviewed === 'number' ? o.lastReviewed : 0,
        exists: o.exists !== false,
      },
    ];
  });
}

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'}`;

/** "just now", "5 minutes ago", "3 hours ago", "yesterday", "4 days ago", else the date. */
export function agoText(then: number, now: number): string {
  const minutes = Math.floor((now - then) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${plural(minutes, 'minute')} ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${plural(hours, 'hour')} ago`;
  const days = Math.floor(hours / 24);
  if (days === 1) return 'yesterday';
  if (days < 30) return `${days} days ago`;
  return new Date(then).toISOString().slice(0, 10);
}

/** The line under a recent folder's name. */
export function recentDetail(entry: RecentFolder, now: number): string {
  if (!entry.exists) return 'Folder not found';
  return `${plural(entry.comments, 'comment')} · last reviewed ${agoText(entry.lastReviewed, now)}`;
}

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface RecentClient {
  list(): Promise<RecentFolder[]>;
  /** Notes a folder: opened (it also goes on the desktop's recent list) or its comment count. */
  touch(root: string, note: { opened?: boolean; comments?: number }): Promise<void>;
  remove(root: string): Promise<void>;
}

export function hostRecent(invoke: Invoke): RecentClient {
  return {
    list: async () => parseRecent(await invoke('recent_list')),
    touch: async (root, note) => {
      await invoke('recent_touch', { root, ...note });
    },
    remove: async (root) => {
      await invoke('recent_remove', { root });
    },
  };
}

/** The number of comments in a draft's JSON text; null when it has none to count. */
export function draftCommentCount(text: string): number | null {
  try {
    const value: unknown = JSON.parse(text);
    const list = typeof value === 'object' && value !== null ? (value as { comments?: unknown }).comments : undefined;
    return Array.isArray(list) ? list.length : null;
  } catch {
    return null;
  }
}

/** The store, noting each main draft saved (its comment count) or removed (none) of a folder on disk. */
export function countingDraftStore(store: DraftStore, note: (root: string, comments: number) => void): DraftStore {
  const rootOf = (folder: FolderRef) => (typeof folder.root === 'string' && folder.root.startsWith('/') ? folder.root : null);
  return {
    load: (folder, slot) => store.load(folder, slot),
    async save(folder, text, slot) {
      await store.save(folder, text, slot);
      const root = rootOf(folder);
      const count = draftCommentCount(text);
      if (root !== null && count !== null && (slot ?? 'main') === 'main') note(root, count);
    },
    async remove(folder, slot) {
      await store.remove(folder, slot);
      const root = rootOf(folder);
      if (root !== null && (slot ?? 'main') === 'main') note(root, 0);
    },
  };
}
