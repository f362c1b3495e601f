// Moving through the review from the keyboard: to the next or previous
// comment in export order, to the next or previous file of the listing, and
// the open state of the quick-open overlay and the shortcut sheet.
import { signal, type Signal } from '../../runtime/signals';
import { sortedComments } from '../review';
import type { AppModule } from '../state';
import { buildIndex, sortedChildren, type DirNode } from '../tree-index';
import type { LineRange, ReviewComment, TreeEntry } from '../types';
import { commentRange, openAt } from './navigate';

export interface NavModule {
  readonly quickOpen: Signal<boolean>;
  readonly sheetOpen: Signal<boolean>;
  /** Opens the next (1) or previous (-1) comment's file with its range selected. */
  stepComment(step: 1 | -1): Promise<ReviewComment | null>;
  /** Opens the next (1) or previous (-1) file in the file tree's order. */
  stepFile(step: 1 | -1): Promise<string | null>;
  /** Opens a file and shows it in the tree; whether it is open afterwards. */
  openFile(path: string): Promise<boolean>;
}

/**
 * Files in the order the file tree shows them with every directory open:
 * at each level the directories first, each followed by its contents, then
 * the files, both by name.
 */
export function treeOrder(entries: readonly TreeEntry[]): readonly string[] {
  const known = orders.get(entries);
  if (known !== undefined) return known;
  const out: string[] = [];
  const walk = (node: DirNode): void => {
    const { dirs, files } = sortedChildren(node);
    for (const dir of dirs) walk(dir);
    for (const file of files) out.push(file.path);
  };
  walk(buildIndex(entries));
  orders.set(entries, out);
  return out;
}

// A listing is replaced, never changed: its order is worked out once per listing.
const orders = new WeakMap<readonly TreeEntry[], readonly string[]>();

function rangeText({ start, end }: LineRange): string {
  return start === end ? `line ${start}` : `lines ${start}–${end}`;
}

export function createNav(app: AppModule): NavModule {
  const quickOpen = signal(false, 'nav.quickOpen');
  const sheetOpen = signal(false, 'nav.sheetOpen');
  let lastComment: string | null = null;

  async function stepComment(step: 1 | -1): Promise<ReviewComment | null> {
    const list = sortedComments(app.review.comments.peek());
    if (list.length === 0) {
      app.statusMsg.value = 'No comments yet.';
      return null;
    }
    const at = list.findIndex((c) => c.id === lastComment);
    const index = at < 0 ? (step > 0 ? 0 : list.length - 1) : (at + step + list.length) % list.length;
    const comment = list[index];
    lastComment = comment.id;
    const range = commentRange(app, comment.id, comment.range);
    if (!(await openAt(app, comment.file, range))) return null;
    app.statusMsg.value = `Comment ${index + 1}/${list.length} · ${comment.file} · ${rangeText(range())}`;
    return comment;
  }

  async function stepFile(step: 1 | -1): Promise<string | null> {
    const files = treeOrder(app.tree.peek());
    if (files.length === 0) return null;
    const at = files.indexOf(app.currentPath.peek() ?? '');
    const index = at < 0 ? (step > 0 ? 0 : files.length - 1) : (at + step + files.length) % files.length;
    const path = files[index];
    return (await openAt(app, path)) ? path : null;
  }

  const openFile = (path: string) => openAt(app, path);

  return Object.freeze({ quickOpen, sheetOpen, stepComment, stepFile, openFile });
}
