// A listed entry as the page keeps it: its path and kind alone. A project
// lists hundreds of thousands of these, and the name and folder, read off
// the path when asked for, would otherwise double what each one holds.
import type { TreeEntry } from '../types';

export class ListedEntry implements TreeEntry {
  constructor(
    readonly path: string,
    readonly isFile: boolean,
  ) {}

  get name(): string {
    return this.path.slice(this.path.lastIndexOf('/') + 1);
  }

  get dir(): string {
    const cut = this.path.lastIndexOf('/');
    return cut < 0 ? '' : this.path.slice(0, cut);
  }
}

/** A listing sent as paths alone, a folder's ending in "/". */
export function entriesOfPaths(paths: readonly string[]): TreeEntry[] {
  const out = new Array<TreeEntry>(paths.length);
  for (let i = 0; i < paths.length; i++) {
    const path = paths[i];
    out[i] = path.endsWith('/') ? new ListedEntry(path.slice(0, -1), false) : new ListedEntry(path, true);
  }
  return out;
}
