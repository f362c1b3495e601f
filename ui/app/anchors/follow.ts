// Keeps the review's comments on their lines while the files change: a file
// is checked each time it is read to be shown, and a moment after the host
// reports it changed on disk (the same "files-changed" events the Changes
// tab follows; no polling). A comment whose state or range changed gets a
// new record in the review and goes out to the live handoff as an "anchor"
// record. Reads that were overtaken (a newer read of the same file, another
// folder opened) are dropped.
import { batch, type Signal } from '../../runtime/signals';
import { splitLines } from '../lines';
import { messageOf } from '../actions/workspace';
import type { Sessions } from '../actions/session';
import type { ReviewModule } from '../review';
import type { AnchorState, LineRange } from '../types';
import { reanchorFile } from './reanchor';
import { fileText } from './text';

/** Quiet time after the last reported change before the files are read again. */
export const ANCHOR_DEBOUNCE_MS = 250;

/** The payload of an "anchor" live record; `review` only once the review has an id. */
export interface AnchorRecord {
  review?: string;
  comment: string;
  anchor: AnchorState;
  range: LineRange;
}

export interface AnchorFollowDeps {
  review: Pick<ReviewModule, 'comments'>;
  sessions: Sessions;
  /** Reads a file of the open folder. */
  read(path: string): Promise<string>;
  currentPath: Signal<string | null>;
  currentLines: Signal<readonly string[]>;
  selection: Signal<LineRange | null>;
  reviewId(): string | null;
  stream(record: AnchorRecord): void;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface AnchorFollow {
  /** The text of `path` as just read (null: the file is gone): its comments are checked. */
  check(path: string, text: string | null): void;
  /** Files of the open folder changed on disk: those with comments are read and checked shortly. */
  changed(paths: readonly string[]): void;
  /** Resolves when the reads under way are done. */
  idle(): Promise<void>;
}

/** Whether a failed read means the file is no longer there. */
export function isMissing(error: unknown): boolean {
  const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  return name === 'NotFoundError' || /No such file or directory/.test(messageOf(error));
}

function sameLines(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function createAnchorFollow(deps: AnchorFollowDeps): AnchorFollow {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const pending = new Set<string>();
  let timer: unknown = null;
  /** The latest read of each file; an older one finishing later is dropped. */
  const reads = new Map<string, number>();
  let readCount = 0;
  const running = new Set<Promise<void>>();

  function check(path: string, text: string | null): void {
    const all = deps.review.comments.peek();
    // The line table of a large file costs a few milliseconds: only for a file with comments.
    if (!all.some((c) => c.file === path)) return;
    const { comments, changed } = reanchorFile(all, path, text === null ? null : fileText(text));
    if (changed.length === 0) return;
    deps.review.comments.value = comments;
    const review = deps.reviewId();
    for (const c of changed) {
      deps.stream({ ...(review !== null ? { review } : {}), comment: c.id, anchor: c.anchor ?? 'anchored', range: c.range });
    }
  }

  async function follow(path: string): Promise<void> {
    const session = deps.sessions.current();
    const n = ++readCount;
    reads.set(path, n);
    let text: string | null;
    try {
      text = await deps.read(path);
    } catch (error) {
      // A file that cannot be read for another reason keeps its comments as they are.
      if (!isMissing(error)) {
        console.warn(`re-reading ${path} failed`, error);
        return;
      }
      text = null;
    }
    if (!deps.sessions.isCurrent(session) || reads.get(path) !== n) return;
    reads.delete(path);
    const open = deps.currentPath.peek() === path;
    // The open file under a selection keeps the text the selection was made on
    // (a comment being written quotes it); it is checked when read again.
    if (open && text !== null && deps.selection.peek() !== null) return;
    batch(() => {
      check(path, text);
      // The marks follow the text: the open file shows what was checked.
      if (open && text !== null) {
        const lines = splitLines(text);
        if (!sameLines(lines, deps.currentLines.peek())) deps.currentLines.value = lines;
      }
    });
  }

  function run(): void {
    timer = null;
    const files = new Set(deps.review.comments.peek().map((c) => c.file));
    const paths = [...pending].filter((p) => files.has(p));
    pending.clear();
    for (const path of paths) {
      const done = follow(path).finally(() => running.delete(done));
      running.add(done);
    }
  }

  function changed(paths: readonly string[]): void {
    for (const p of paths) pending.add(p);
    if (timer !== null) clearTimer(timer);
    timer = setTimer(run, ANCHOR_DEBOUNCE_MS);
  }

  async function idle(): Promise<void> {
    while (running.size > 0) await Promise.all([...running]);
  }

  return { check, changed, idle };
}
