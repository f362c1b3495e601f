// The project folder in an ordinary browser, through directory handles: a
// folder's entries, the listing, and reading a file under the desktop's rules.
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
export async function entriesOf(dir: DirHandle, notes: WalkNotes, isRoot: boolean): Promise<(DirHandle | FileHandle)[]> {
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
