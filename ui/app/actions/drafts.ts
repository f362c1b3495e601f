// Autosave and resume. Every change to the review is saved as a draft a
// moment after the last one; opening a folder that has a draft (or an
// exported review) offers to resume it. A draft that cannot be read, or that
// a newer version wrote, is never overwritten until the reviewer discards it.
import { batch, effect, signal, type Disposer, type Signal } from '../../runtime/signals';
import {
  decodeDraft,
  decodeExportedReview,
  DRAFT_VERSION,
  encodeDraft,
  restorableFromDraft,
  type Restorable,
} from '../draft';
import type { DraftStore } from '../draft-store';
import { BUNDLE_DIR, commentId, idCounterValue, raiseIdCounter, type ReviewModule } from '../review';
import type { FolderRef, FolderRoot, ReviewComment, TreeEntry } from '../types';

/** Quiet time after the last change before the draft is written. */
export const AUTOSAVE_DELAY_MS = 300;
export const EXPORTED_REVIEW_PATH = `${BUNDLE_DIR}/review.json`;

export type ResumeOffer =
  | { kind: 'draft'; count: number; savedAt: string; restore: Restorable }
  | { kind: 'exported'; count: number; restore: Restorable }
  | { kind: 'unreadable'; reason: string };

export interface DraftsDeps {
  store: DraftStore;
  review: ReviewModule;
  rootRef: Signal<FolderRef | null>;
  statusMsg: Signal<string>;
  readFile(root: FolderRoot, relPath: string): Promise<string>;
  reportError(error: unknown, label: string): void;
  now: () => Date;
  /** Debounce timers; tests pass fakes. */
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface DraftsModule {
  /** What the resume strip offers, or null. */
  readonly offer: Signal<ResumeOffer | null>;
  /** Whether Discard is waiting for its confirmation. */
  readonly confirmingDiscard: Signal<boolean>;
  /** Looks for a draft (or an exported review) of a folder just opened. */
  folderOpened(folder: FolderRef, tree: readonly TreeEntry[]): Promise<void>;
  resume(): Promise<void>;
  askDiscard(): void;
  cancelDiscard(): void;
  discard(): Promise<void>;
  /** Notes a change to the review; the draft follows after the quiet time. */
  changed(): void;
  /** Writes a pending change now and waits for every write under way. */
  flush(): Promise<void>;
  /** Calls `changed` on every change to the review until disposed. */
  watchReview(): Disposer;
}

const isDemo = (folder: FolderRef) => folder.root === '';

function plural(n: number): string {
  return n === 1 ? '1 comment' : `${n} comments`;
}

/**
 * Restored comments first, then those written since start-up. A comment of
 * this session whose id a restored one already holds gets a fresh id, so no
 * two comments ever share one.
 */
function mergeComments(restored: readonly ReviewComment[], current: readonly ReviewComment[]): ReviewComment[] {
  const taken = new Set(restored.map((c) => c.id));
  return [
    ...restored,
    ...current.map((c) => {
      if (!taken.has(c.id)) return c;
      raiseIdCounter(idCounterValue() + 1);
      return { ...c, id: commentId(idCounterValue()) };
    }),
  ];
}

export function createDrafts(deps: DraftsDeps): DraftsModule {
  const { store, review, rootRef, statusMsg, now } = deps;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));

  const offer = signal<ResumeOffer | null>(null, 'drafts.offer');
  const confirmingDiscard = signal(false, 'drafts.confirmingDiscard');

  // The folder whose draft autosave writes: set once its old draft has been
  // looked at, so a draft is never overwritten before it was offered.
  let target: FolderRef | null = null;
  let dirty = false;
  let timer: unknown = null;
  let writing: Promise<void> = Promise.resolve();

  /** A draft on disk that is offered or unreadable must stay as it is. */
  const held = () => {
    const kind = offer.peek()?.kind;
    return kind === 'draft' || kind === 'unreadable';
  };

  function draftText(folder: FolderRef): string {
    return encodeDraft({
      version: DRAFT_VERSION,
      root: typeof folder.root === 'string' ? folder.root : folder.label,
      savedAt: now().toISOString(),
      project: review.project.peek(),
      comments: [...review.comments.peek()],
      audit: review.audit.peek(),
      instructions: review.instructions.peek(),
      idCounter: idCounterValue(),
    });
  }

  /** Starts one write of the current review, after any write under way. */
  function write(): Promise<void> {
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
    const folder = target;
    if (!dirty || folder === null || held()) return writing;
    dirty = false;
    writing = writing.then(async () => {
      try {
        await store.save(folder, draftText(folder));
      } catch (error) {
        deps.reportError(error, 'Autosave failed');
      }
    });
    return writing;
  }

  function changed(): void {
    dirty = true;
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      void write();
    }, AUTOSAVE_DELAY_MS);
  }

  async function flush(): Promise<void> {
    await write();
  }

  async function exportedOffer(folder: FolderRef, tree: readonly TreeEntry[]): Promise<ResumeOffer | null> {
    if (!tree.some((e) => e.path === EXPORTED_REVIEW_PATH && e.isFile)) return null;
    try {
      const decoded = decodeExportedReview(await deps.readFile(folder.root, EXPORTED_REVIEW_PATH));
      if (!decoded.ok) {
        console.warn(`${EXPORTED_REVIEW_PATH} cannot be resumed: ${decoded.reason}`);
        return null;
      }
      const restore = decoded.value;
      return restore.comments.length > 0 ? { kind: 'exported', count: restore.comments.length, restore } : null;
    } catch (error) {
      console.warn(`${EXPORTED_REVIEW_PATH} cannot be read`, error);
      return null;
    }
  }

  async function folderOpened(folder: FolderRef, tree: readonly TreeEntry[]): Promise<void> {
    // What was pending belongs to the folder open before.
    await flush();
    target = null;
    batch(() => {
      offer.value = null;
      confirmingDiscard.value = false;
    });
    if (isDemo(folder)) return;
    let next: ResumeOffer | null = null;
    try {
      const stored = await store.load(folder);
      if (stored !== null && stored !== undefined) {
        const decoded = decodeDraft(stored);
        if (!decoded.ok) {
          next = { kind: 'unreadable', reason: decoded.reason };
        } else if (decoded.value.comments.length > 0) {
          const draft = decoded.value;
          next = { kind: 'draft', count: draft.comments.length, savedAt: draft.savedAt, restore: restorableFromDraft(draft) };
        }
      }
    } catch (error) {
      // The host refuses a draft it cannot read; it stays on disk.
      next = { kind: 'unreadable', reason: error instanceof Error ? error.message : String(error) };
    }
    if (next === null) next = await exportedOffer(folder, tree);
    // Another folder may have been opened while this one was looked at.
    if (rootRef.peek() !== folder) return;
    batch(() => {
      offer.value = next;
      if (next?.kind === 'unreadable') {
        statusMsg.value = `Review draft not loaded: ${next.reason}. It is kept until you discard it.`;
      }
    });
    target = folder;
    // Changes made meanwhile (comments carried over from another folder).
    if (dirty) changed();
  }

  async function resume(): Promise<void> {
    const current = offer.peek();
    if (current === null || current.kind === 'unreadable') return;
    const { restore } = current;
    raiseIdCounter(restore.idCounter);
    batch(() => {
      review.comments.value = mergeComments(restore.comments, review.comments.peek());
      if (review.audit.peek() === null) review.audit.value = restore.audit;
      if (review.instructions.peek() === '') review.instructions.value = restore.instructions;
      offer.value = null;
      confirmingDiscard.value = false;
      statusMsg.value =
        current.kind === 'draft'
          ? `Resumed ${plural(current.count)} from the draft.`
          : `Resumed ${plural(current.count)} from the exported review.`;
    });
    changed();
    await flush();
  }

  function askDiscard(): void {
    if (offer.peek() !== null) confirmingDiscard.value = true;
  }

  function cancelDiscard(): void {
    confirmingDiscard.value = false;
  }

  async function discard(): Promise<void> {
    const current = offer.peek();
    const folder = target;
    if (current === null) return;
    if (current.kind === 'exported') {
      // The exported files are the project's; only the offer goes.
      batch(() => {
        offer.value = null;
        confirmingDiscard.value = false;
      });
      return;
    }
    if (folder === null) return;
    try {
      await store.remove(folder);
      batch(() => {
        offer.value = null;
        confirmingDiscard.value = false;
        statusMsg.value = 'Review draft discarded.';
      });
      await flush();
    } catch (error) {
      confirmingDiscard.value = false;
      deps.reportError(error, 'Discard failed');
    }
  }

  function watchReview(): Disposer {
    let first = true;
    return effect(() => {
      void review.comments.value;
      void review.audit.value;
      void review.instructions.value;
      if (first) first = false;
      else changed();
    });
  }

  return Object.freeze({
    offer,
    confirmingDiscard,
    folderOpened,
    resume,
    askDiscard,
    cancelDiscard,
    discard,
    changed,
    flush,
    watchReview,
  });
}
