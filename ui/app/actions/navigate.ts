// Opening a place in the project: a file, with a range selected and the
// tree opened down to it. Shared by search results, quick open and the
// keyboard's jumps between comments and files.
import { batch } from '../../runtime/signals';
import type { AppModule } from '../state';
import type { LineRange } from '../types';

export type Navigable = Pick<
  AppModule,
  'openFile' | 'currentPath' | 'selection' | 'toggleDir' | 'expanded' | 'paneMode' | 'sessions'
>;

/** Rows the code view shows at most; a place further down opens with nothing selected. */
export const MAX_SHOWN_LINES = 6000;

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

/** Where a comment is now: opening its file may have moved it. */
export function commentRange(app: Pick<AppModule, 'review'>, id: string, fallback: LineRange): () => LineRange {
  return () => {
    const now = app.review.comments.peek().find((c) => c.id === id);
    return now ? { ...now.range } : { ...fallback };
  };
}

/**
 * Opens `path` (unless it is already open) and selects `range` (asked once
 * the file is open, when a function), in the file view. Resolves to whether the file is the open one afterwards; a failed
 * open has already been reported in the status line, and selects nothing.
 * Of two jumps the later one wins, and none lands in another folder.
 */
export async function openAt(
  app: Navigable,
  path: string,
  range: LineRange | null | (() => LineRange | null) = null,
): Promise<boolean> {
  const session = app.sessions.current();
  const jump = (latestJump.get(app) ?? 0) + 1;
  latestJump.set(app, jump);
  if (app.currentPath.peek() !== path) await app.openFile(path);
  if (app.currentPath.peek() !== path || !app.sessions.isCurrent(session) || latestJump.get(app) !== jump) return false;
  batch(() => {
    revealInTree(app, path);
    app.selection.value = typeof range === 'function' ? range() : range;
    // The plan editor would hide the place just opened.
    if (app.paneMode.peek() === 'plans') app.paneMode.value = 'files';
  });
  return true;
}

const latestJump = new WeakMap<Navigable, number>();
