// A project listing that may stop at a limit: which folders it left
// unfinished, and how a folder listed later takes its place in the tree.
//
// A listing is asked for one entry more than the limit; that extra entry,
// when it comes, shows the listing was cut and where. Which folders are
// unfinished then follows from the order the walk visits them:
// - the host lists each folder whole and sorted, then goes on with the
//   folder it found last ("stack"): folders still waiting are unvisited, and
//   the one holding the extra entry is unfinished;
// - the browser walks depth first, a folder's contents right after its own
//   entry ("preorder"): the folders above the extra entry are unfinished,
//   every other one was walked to its end.
// A folder that alone holds more entries than the limit fills a listing of
// its own before anything else: the host's walk can go on after its last
// listed name, which the reviewer asks for at the end of its rows.
import type { TreeEntry } from '../types';

/** How many entries the page lists before it leaves the rest to be listed folder by folder. */
export const PAGE_MAX_ENTRIES = 250_000;

export type WalkOrder = 'stack' | 'preorder';

export interface Listing {
  /** At most the limit's number of entries. */
  entries: TreeEntry[];
  /** Folders (root-relative, "" for the walk's start at the root) whose entries may be missing. */
  cut: string[];
  /** The walk's own folder, when its entries alone filled the listing and the rest can follow its last name. */
  rest: string[];
}

/** The row at the end of a folder whose own entries filled a listing. */
export const SHOW_REST = 'Show the rest…';

/** Said when the top level alone holds more entries than a listing. */
export const REST_STATUS = 'The top level alone holds more; "Show the rest…" at its end lists more.';

/** Said in the status line when the listing of an opened folder was cut. */
export function cutStatus(limit: number): string {
  return `Listed the first ${limit.toLocaleString('en-US')} entries; the rest load as you open their folders`;
}

/** The filter and quick open, while some of the project is not listed. */
export const LISTED_ONLY = 'Covers the listed entries only.';
export const SEARCH_PROJECT = 'Search the project';

function parentOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
}

/** Folders the host's walk (from `start`) had not finished when it reached entry `limit` (0-based). */
function stackCut(probe: readonly TreeEntry[], limit: number, start: string): string[] {
  const stack = [start];
  let i = 0;
  while (i < limit && stack.length > 0) {
    const folder = stack.pop() as string;
    for (; i < limit && probe[i].dir === folder; i++) if (!probe[i].isFile) stack.push(probe[i].path);
  }
  // Entries from a folder the replay did not expect: not the host's order.
  if (i < limit) return [...new Set([start, ...probe.filter((e) => !e.isFile).map((e) => e.path)])];
  const cut = new Set(stack);
  cut.add(probe[limit].dir);
  return [...cut];
}

/** Folders above the entry the browser's walk (from `start`) stopped at. */
function preorderCut(probe: readonly TreeEntry[], limit: number, start: string): string[] {
  const cut: string[] = [];
  let folder = probe[limit].dir;
  while (folder !== start && folder !== '') {
    cut.push(folder);
    folder = parentOf(folder);
  }
  cut.push(start);
  return cut;
}

/**
 * The listing from a walk asked for `limit + 1` entries, from the folder
 * `start` ("" for the root): the first `limit` entries, and the unfinished
 * folders when the walk gave more.
 */
export function fromProbe(probe: TreeEntry[], limit: number, order: WalkOrder, start = ''): Listing {
  if (probe.length <= limit) return { entries: probe, cut: [], rest: [] };
  const cut = order === 'stack' ? stackCut(probe, limit, start) : preorderCut(probe, limit, start);
  // The host lists its own folder first and whole: an extra entry still in it means it alone filled the listing.
  const rest = order === 'stack' && probe[limit].dir === start;
  return { entries: probe.slice(0, limit), cut, rest: rest ? [start] : [] };
}

/** The last name listed in `folder`: where the rest of it starts. */
export function lastNameIn(tree: readonly TreeEntry[], folder: string): string | null {
  for (let i = tree.length - 1; i >= 0; i--) if (tree[i].dir === folder) return tree[i].name;
  return null;
}

/** Folders still to list the rest of, once `folder` has been listed again (`rest` from that listing). */
export function restAfter(before: ReadonlySet<string>, folder: string, rest: readonly string[]): Set<string> {
  const out = new Set<string>();
  for (const path of before) if (path !== folder && !isUnder(path, folder)) out.add(path);
  for (const path of rest) out.add(path);
  return out;
}

function isUnder(path: string, folder: string): boolean {
  return path.length > folder.length && path.startsWith(folder) && path[folder.length] === '/';
}

/** The tree with everything under `folder` replaced by that folder's own listing. */
export function withFolder(tree: readonly TreeEntry[], folder: string, listed: readonly TreeEntry[]): TreeEntry[] {
  const out: TreeEntry[] = [];
  for (const entry of tree) if (!isUnder(entry.path, folder)) out.push(entry);
  for (const entry of listed) out.push(entry);
  return out;
}

/** The unfinished folders once `folder` has been listed again (its own listing unfinished at `cut`). */
export function cutAfter(before: ReadonlySet<string>, folder: string, cut: readonly string[]): Set<string> {
  const out = new Set<string>();
  for (const path of before) if (path !== folder && !isUnder(path, folder)) out.add(path);
  for (const path of cut) out.add(path);
  return out;
}
