// Autosave and resume. Every change to the review is saved as a draft a
// moment after the last one; opening a folder that has a draft (or an
// exported review) offers to resume it. While a draft is offered, autosave
// writes it together with this session's comments, as a resume would merge
// them, so neither is lost before the reviewer chooses. A draft that cannot
// be read, or that a newer version wrote, is never overwritten until the
// reviewer discards it; until then autosave writes the review aside, and the
// next opening of the folder offers that aside draft as it would the draft.
// Once the draft can be written again, the aside goes after the next save.
import { batch, effect, signal, type Disposer, type Signal } from '../../runtime/signals';
import {
  decodeDraft,
  decodeExportedReview,
  DRAFT_VERSION,
  encodeDraft,
  restorableFromDraft,
  sameComment,
  type Restorable,
} from '../draft';
import type { DraftSlot, DraftStore } from '../draft-store';
import { BUNDLE_DIR, commentId, idCounterValue, raiseIdCounter, type ReviewModule } from '../review';
import type { FolderRef, FolderRoot, ReviewComment, TreeEntry } from '../types';

/** Quiet time after the last change before the draft is written. */
export const AUTOSAVE_DELAY_MS = 300;
export const EXPORTED_REVIEW_PATH = `${BUNDLE_DIR}/review.json`;
export const AUTOSAVE_PAUSED = 'Autosave paused until the unreadable review draft is discarded.';

export type ResumeOffer =
  | { kind: 'draft'; slot: DraftSlot; count: number; savedAt: string; restore: Restorable }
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
  /** The changed files marked viewed, saved with the review. */
  viewed?: Signal<Readonly<Record<string, string>>>;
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

export function createDrafts(deps: DraftsDeps): DraftsModule {
  const { store, review, rootRef, statusMsg, now } = deps;
  const viewed = deps.viewed ?? signal<Readonly<Record<string, string>>>({}, 'drafts.viewed');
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
  // Whether this session changed the review since the folder opened: what
  // Discard must save again once the old draft is gone.
  let sessionChanged = false;
  let discarding = false;
  // Why the folder's draft cannot be read (null when it can): it is kept, and
  // autosave writes to the aside instead.
  let unreadable: string | null = null;
  // Whether the folder may have an aside draft, to remove after a save of the draft.
  let asideStored = false;
  // The aside cannot be read either: nothing may be written until a discard.
  let asideBlocked = false;
  // Fresh ids given to this session's comments whose ids an offered draft
  // already holds, so that every save and the resume agree on them.
  const freshIds = new Map<string, string>();

  /** A discarded draft must go before the next save; with both slots unreadable, nothing is written. */
  const paused = () => discarding || (unreadable !== null && asideBlocked);
  const heldOffer = (): ResumeOffer | null => (unreadable === null ? null : { kind: 'unreadable', reason: unreadable });

  /**
   * Restored comments first, then those written since start-up. A comment of
   * this session whose id a restored one already holds gets a fresh id, so no
   * two comments ever share one; one already there (same id, same fields, as
   * when its own saved draft is offered again) is not added twice.
   */
  function mergeComments(restored: readonly ReviewComment[], current: readonly ReviewComment[]): ReviewComment[] {
    const byId = new Map(restored.map((c) => [c.id, c] as const));
    const taken = new Set([...byId.keys(), ...current.map((c) => c.id)]);
    const merged = [...restored];
    for (const c of current) {
      const holder = byId.get(c.id);
      if (holder === undefined) {
        merged.push(c);
        continue;
      }
      if (sameComment(holder, c)) continue;
      let id = freshIds.get(c.id);
      if (id !== undefined) {
        const copy = byId.get(id);
        if (copy !== undefined && sameComment(copy, { ...c, id })) continue;
        if (copy !== undefined) id = undefined;
      }
      while (id === undefined || taken.has(id)) {
        raiseIdCounter(idCounterValue() + 1);
        id = commentId(idCounterValue());
      }
      taken.add(id);
      freshIds.set(c.id, id);
      merged.push({ ...c, id });
    }
    return merged;
  }

  /** What resuming `restore` would make of the review as it is now. */
  function merged(restore: Restorable): Restorable {
    const audit = review.audit.peek();
    const instructions = review.instructions.peek();
    return {
      comments: mergeComments(restore.comments, review.comments.peek()),
      audit: audit ?? restore.audit,
      instructions: instructions === '' ? restore.instructions : instructions,
      idCounter: Math.max(idCounterValue(), restore.idCounter),
      // Marks made in this session are the newer ones.
      viewed: { ...(restore.viewed ?? {}), ...viewed.peek() },
    };
  }

  function draftText(folder: FolderRef): string {
    // While a draft is offered, the save holds it and this session's changes.
    const pending = offer.peek();
    const content =
      pending?.kind === 'draft'
        ? merged(pending.restore)
        : {
            comments: [...review.comments.peek()],
            audit: review.audit.peek(),
            instructions: review.instructions.peek(),
            idCounter: idCounterValue(),
            viewed: { ...viewed.peek() },
          };
    return encodeDraft({
      version: DRAFT_VERSION,
      root: typeof folder.root === 'string' ? folder.root : folder.label,
      savedAt: now().toISOString(),
      project: review.project.peek(),
      comments: content.comments,
      audit: content.audit,
      instructions: content.instructions,
      idCounter: Math.max(content.idCounter, idCounterValue()),
      viewed: content.viewed,
    });
  }

  /** Starts one write of the current review, after any write under way. */
  function write(): Promise<void> {
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
    const folder = target;
    if (!dirty || folder === null) return writing;
    if (paused()) {
      // The change stays pending; Discard saves it.
      if (!discarding) statusMsg.value = AUTOSAVE_PAUSED;
      return writing;
    }
    dirty = false;
    const slot: DraftSlot = unreadable === null ? 'main' : 'aside';
    writing = writing.then(async () => {
      try {
        await store.save(folder, draftText(folder), slot);
      } catch (error) {
        deps.reportError(error, 'Autosave failed');
        return;
      }
      if (slot === 'aside') {
        asideStored = true;
      } else if (asideStored) {
        // The draft now holds what the aside kept. The review is saved either
        // way, so a failed removal is no autosave failure: the next save retries.
        try {
          await store.remove(folder, 'aside');
          asideStored = false;
        } catch (error) {
          console.warn('the aside review draft could not be removed', error);
        }
      }
    });
    return writing;
  }

  function changed(): void {
    dirty = true;
    sessionChanged = true;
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

  /** An offer of a decoded draft from `slot`, or null when it holds no comment. */
  function draftOffer(stored: unknown, slot: DraftSlot): ResumeOffer | null {
    const decoded = decodeDraft(stored);
    if (!decoded.ok) return { kind: 'unreadable', reason: decoded.reason };
    const draft = decoded.value;
    if (draft.comments.length === 0) return null;
    const restore = restorableFromDraft(draft);
    // Comments written while the offer waits never take one of its ids.
    raiseIdCounter(restore.idCounter);
    return { kind: 'draft', slot, count: draft.comments.length, savedAt: draft.savedAt, restore };
  }

  async function folderOpened(folder: FolderRef, tree: readonly TreeEntry[]): Promise<void> {
    // What was pending belongs to the folder open before.
    await flush();
    target = null;
    unreadable = null;
    asideStored = false;
    asideBlocked = false;
    // Only changes not yet saved anywhere count as this folder's session.
    sessionChanged = dirty;
    batch(() => {
      offer.value = null;
      confirmingDiscard.value = false;
    });
    if (isDemo(folder)) return;
    let next: ResumeOffer | null = null;
    let reason: string | null = null;
    try {
      const stored = await store.load(folder);
      if (stored !== null && stored !== undefined) next = draftOffer(stored, 'main');
    } catch (error) {
      // The host refuses a draft it cannot read; it stays on disk.
      next = { kind: 'unreadable', reason: error instanceof Error ? error.message : String(error) };
    }
    if (next?.kind === 'unreadable') {
      reason = next.reason;
      next = null;
    }
    // The aside holds what was saved while the draft could not be written: it
    // is offered when the draft has nothing to offer.
    let asideFound = false;
    let asideBad = false;
    try {
      const aside = await store.load(folder, 'aside');
      if (aside !== null && aside !== undefined) {
        asideFound = true;
        if (next === null) {
          const asideOffer = draftOffer(aside, 'aside');
          asideBad = asideOffer?.kind === 'unreadable';
          if (asideOffer?.kind === 'draft') next = asideOffer;
        } else {
          asideBad = !decodeDraft(aside).ok;
        }
      }
    } catch {
      asideBad = true;
    }
    if (next === null && reason === null) next = await exportedOffer(folder, tree);
    // Another folder may have been opened while this one was looked at.
    if (rootRef.peek() !== folder) return;
    unreadable = reason;
    // An aside nobody can read is left alone; one that was read goes once the draft holds the review.
    asideBlocked = asideBad;
    asideStored = asideFound && !asideBad;
    batch(() => {
      offer.value = next ?? heldOffer();
      if (reason !== null) statusMsg.value = `Review draft not loaded: ${reason}. It is kept until you discard it.`;
    });
    target = folder;
    // Changes made meanwhile (comments carried over from another folder).
    if (dirty) changed();
  }

  async function resume(): Promise<void> {
    const current = offer.peek();
    if (current === null || current.kind === 'unreadable') return;
    raiseIdCounter(current.restore.idCounter);
    const restored = merged(current.restore);
    batch(() => {
      review.comments.value = restored.comments;
      review.audit.value = restored.audit;
      review.instructions.value = restored.instructions;
      viewed.value = restored.viewed ?? {};
      // An aside draft resumed: the unreadable draft still waits for its Discard.
      offer.value = heldOffer();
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
    const slot: DraftSlot = current.kind === 'draft' ? current.slot : 'main';
    // A save under way lands before the removal, and none follows it until
    // the offer is gone: the file must not come back with the old comments.
    discarding = true;
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
    try {
      await writing;
      await store.remove(folder, slot);
      discarding = false;
      if (slot === 'aside') asideStored = false;
      if (current.kind === 'unreadable') unreadable = null;
      batch(() => {
        // An aside draft discarded: the unreadable draft still waits for its own.
        offer.value = current.kind === 'draft' ? heldOffer() : null;
        confirmingDiscard.value = false;
        statusMsg.value = 'Review draft discarded.';
      });
      // The session's own changes were saved with the old draft; save them alone.
      if (sessionChanged) dirty = true;
      await flush();
    } catch (error) {
      discarding = false;
      confirmingDiscard.value = false;
      deps.reportError(error, 'Discard failed');
      if (dirty) changed();
    }
  }

  function watchReview(): Disposer {
    let first = true;
    return effect(() => {
      void review.comments.value;
      void review.audit.value;
      void review.instructions.value;
      void viewed.value;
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
