// The project folder in an ordinary browser, through directory handles: the
// listing, reading a file under the desktop's rules, and the one walk a
// search makes, keeping each file's handle so no file is looked up again.
import { searchAborted } from './textsearch';
import type { DirHandle, FileHandle, FileLike, TreeEntry, WalkNotes } from './types';

/** Larger files are not shown, as on the desktop. */
export const MAX_VIEW_BYTES = 4_194_304;

export const TOO_LARGE = 'file too large to view (>4 MB)';
export const NOT_UTF8 = 'not a UTF-8 text file';

/** Whether a folder's name is skipped, given by the caller (the listing rules live with the bridge). */
export type Skip = (name: string) => boolean;

/**
 * A directory's entries in the browser's order. A folder that cannot be
 * read (Chromium fails with a "could not be modified" error for a folder
 * the user may not open) is counted and given as empty, as the desktop
 * lists such a folder without contents. Entries without a name are the
 * browser's rendering of names that are not UTF-8: they cannot be opened,
 * so they are counted, not listed.
 */
async function entriesOf(dir: DirHandle, notes: WalkNotes, isRoot: boolean): Promise<(DirHandle | FileHandle)[]> {
  const out: (DirHandle | FileHandle)[] = [];
  try {
    for await (const entry of dir.values()) {
      if (entry.name === '') notes.unnamed += 1;
      else out.push(entry);
    }
  } catch (error) {
    // The folder the reviewer opened must be readable.
    if (isRoot) throw error;
    notes.unreadableDirs += 1;
  }
  return out;
}

/**
 * The listing: depth-first, a directory before its contents, in the order
 * the browser yields entries; stops at `maxEntries`. The root itself must be
 * readable: its failure rejects.
 */
export async function listTree(
  root: DirHandle,
  maxEntries: number,
  skip: Skip,
  notes: WalkNotes,
  parent = '',
): Promise<TreeEntry[]> {
  const out: TreeEntry[] = [];
  async function walk(dir: DirHandle, parent: string): Promise<void> {
    if (out.length >= maxEntries) return;
    for (const entry of await entriesOf(dir, notes, dir === root)) {
      if (out.length >= maxEntries) return;
      const name = entry.name;
      const path = parent === '' ? name : `${parent}/${name}`;
      if (entry.kind === 'directory') {
        if (skip(name)) continue;
        out.push({ path, name, dir: parent, isFile: false });
        await walk(entry, path);
      } else {
        out.push({ path, name, dir: parent, isFile: true });
      }
    }
  }
  await walk(root, parent);
  return out;
}

/** One file found by a search walk: its path and the handle to read it by. */
export interface FoundFile {
  path: string;
  handle: FileHandle;
}

/** Directories listed at once by a search walk: the browser answers each in its own time. */
const WALK_WIDTH = 64;

/**
 * Every file under `root`, in listing order, with its handle. Directories
 * are listed several at a time and their files put back in order.
 */
export async function findFiles(root: DirHandle, skip: Skip, notes: WalkNotes, signal?: AbortSignal): Promise<FoundFile[]> {
  let running = 0;
  const waiting: (() => void)[] = [];
  async function listed(dir: DirHandle): Promise<(DirHandle | FileHandle)[]> {
    if (running >= WALK_WIDTH) await new Promise<void>((resolve) => waiting.push(resolve));
    running += 1;
    try {
      return await entriesOf(dir, notes, dir === root);
    } finally {
      running -= 1;
      waiting.shift()?.();
    }
  }
  async function walk(dir: DirHandle, parent: string): Promise<FoundFile[]> {
    if (signal?.aborted) throw searchAborted();
    const entries = await listed(dir);
    const parts = await Promise.all(
      entries.map(async (entry): Promise<FoundFile[]> => {
        const path = parent === '' ? entry.name : `${parent}/${entry.name}`;
        if (entry.kind === 'file') return [{ path, handle: entry }];
        return skip(entry.name) ? [] : walk(entry, path);
      }),
    );
    return parts.flat();
  }
  return walk(root, '');
}

/** A file's text under the desktop's rules: at most 4 MiB, valid UTF-8, a byte-order mark kept. */
export async function viewableText(file: FileLike): Promise<string> {
  if (file.size !== undefined && file.size > MAX_VIEW_BYTES) throw new Error(TOO_LARGE);
  if (!file.arrayBuffer) return file.text();
  const bytes = await file.arrayBuffer();
  if (bytes.byteLength > MAX_VIEW_BYTES) throw new Error(TOO_LARGE);
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw new Error(NOT_UTF8);
  }
}

/** The handle of a root-relative file, one directory at a time. */
export async function fileAt(root: DirHandle, relPath: string): Promise<FileHandle> {
  const pieces = relPath.split('/');
  const fileName = pieces.pop() ?? '';
  let dir = root;
  for (const piece of pieces) dir = await dir.getDirectoryHandle(piece);
  return dir.getFileHandle(fileName);
}
