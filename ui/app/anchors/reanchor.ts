// Applies a check of one file to the review's comment list: a new record for
// each comment whose state changed, the others kept as they are (the views
// keep a card exactly while its record is the same), and one new list only
// when something changed.
import type { ReviewComment } from '../types';
import { anchoringOf, checkAnchors, sameAnchoring } from './check';
import type { FileText } from './text';

export interface Reanchored {
  /** The whole list; the list given when nothing changed. */
  comments: readonly ReviewComment[];
  /** The new records of the comments whose state or range changed, in list order. */
  changed: ReviewComment[];
}

/** Checks the comments on `file` against its text (`null`: the file is gone). */
export function reanchorFile(all: readonly ReviewComment[], file: string, text: FileText | null): Reanchored {
  const at: number[] = [];
  for (let i = 0; i < all.length; i++) if (all[i].file === file) at.push(i);
  if (at.length === 0) return { comments: all, changed: [] };
  const results = checkAnchors(
    at.map((i) => all[i]),
    text,
  );
  let next: ReviewComment[] | null = null;
  const changed: ReviewComment[] = [];
  at.forEach((i, n) => {
    const c = all[i];
    const result = results[n];
    if (sameAnchoring(anchoringOf(c), result)) return;
    const updated: ReviewComment = { ...c, range: result.range, anchor: result.anchor, originalRange: result.originalRange };
    next ??= [...all];
    next[i] = updated;
    changed.push(updated);
  });
  return { comments: next ?? all, changed };
}
