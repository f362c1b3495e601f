// Opening a place in the project: a file, with a range selected and the
// tree opened down to it. Shared by search results, quick open and the
// keyboard's jumps between comments and files.
import { batch } from '../../runtime/signals';
import type { AppModule } from '../state';
import type { LineRange } from '../types';

export type Navigable = Pick<AppModule, 'openFile' | 'currentPath' | 'selection' | 'toggleDir' | 'expanded'>;

/** Expands every directory above `path` in the file tree. */
export function revealInTree(app: Navigable, path: string): void {
  const segments = path.split('/');
  segments.pop();
  const missing: string[] = [];
  for (let i = 1; i <= segments.length; i++) {
    const dir = segments.slice(0, i).join('/');
    if (!app.expanded.peek().has(dir)) missing.push(dir);
  }
  if (missing.length === 0) return;
  batch(() => {
    for (const dir of missing) app.toggleDir(dir, true);
  });
}

/**
 * Opens `path` (unless it is already open) and selects `range`. Resolves to
 * whether the file is the open one afterwards; a failed open has already
 * been reported in the status line.
 */
export async function openAt(app: Navigable, path: string, range: LineRange | null = null): Promise<boolean> {
  if (app.currentPath.peek() !== path) await app.openFile(path);
  if (app.currentPath.peek() !== path) return false;
  batch(() => {
    revealInTree(app, path);
    app.selection.value = range;
  });
  return true;
}
