// The listing as a tree of folders, and the order the file tree shows it in:
// the tree view lists it, keyboard navigation steps through its files.
import type { TreeEntry } from './types';

export interface DirNode {
  name: string;
  path: string;
  dirs: Map<string, DirNode>;
  files: TreeEntry[];
}

function dirNode(name: string, path: string): DirNode {
  return { name, path, dirs: new Map(), files: [] };
}

/** Directories come from the entries' paths, so a missing directory entry still shows. */
export function buildIndex(entries: readonly TreeEntry[]): DirNode {
  const root = dirNode('', '');
  for (const entry of entries) {
    const segments = entry.path.split('/');
    if (entry.isFile) segments.pop();
    let node = root;
    for (const segment of segments) {
      let child = node.dirs.get(segment);
      if (child === undefined) {
        child = dirNode(segment, node.path === '' ? segment : `${node.path}/${segment}`);
        node.dirs.set(segment, child);
      }
      node = child;
    }
    if (entry.isFile) node.files.push(entry);
  }
  return root;
}

const compare = new Intl.Collator().compare;

interface Sorted {
  readonly dirs: readonly DirNode[];
  readonly files: readonly TreeEntry[];
}

// Sorted once per folder of an index: a tree opening and closing folders of
// 100,000 files sorts them the first time only.
const sorted = new WeakMap<DirNode, Sorted>();

/** A folder's subfolders, then its files, each by name in the reader's collation. */
export function sortedChildren(node: DirNode): Sorted {
  let out = sorted.get(node);
  if (out === undefined) {
    // A listed entry reads its name off its path: once per file, not per comparison.
    const names = node.files.map((f) => f.name);
    const order = names.map((_, i) => i).sort((a, b) => compare(names[a], names[b]));
    out = {
      dirs: [...node.dirs.values()].sort((a, b) => compare(a.name, b.name)),
      files: order.map((i) => node.files[i]),
    };
    sorted.set(node, out);
  }
  return out;
}
