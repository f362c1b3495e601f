// Autosave and resume. Every change to the review is saved as a draft a
// moment after the last one; opening a folder that has a draft (or an
// exported review) offers to resume it. While a draft is offered, autosave
// writes it together with this session's comments, as a resume would merge
// them, so neither is lost before the reviewer chooses. A draft that cannot
// be read, or that a newer version wrote, is never overwritten until the
// reviewer discards it; until then autosave writes the review aside, and the
// next opening of the folder offers that aside draft as it would the draft.
// Once the draft can be written again, the aside goes after the next save.
//
// The module works for one folder session at a time: `endSession` saves what
// is pending for the folder open before, and `folderOpened` sets up the next
// one's offer and autosave target only while its session is still current.
// A save that fails leaves the review unsaved: it is tried again at the next
// change and when the window closes.
import { batch, effect, signal, type Disposer, type Signal } from '../../runtime/signals';
import {
  decodeDraft,
  decodeExportedReview,
  DRAFT_VERSION,
  encodeDraft,
  restorableFromDraft,
  sameComment,
  type Restorable,
  type UnsavedPlan,
} from '../draft';
import type { DraftSlot, DraftStore } from '../draft-store';
import { BUNDLE_DIR, commentId, idCounterValue, raiseIdCounter, type ReviewModule } from '../review';
import { entry, type ThreadEntry } from '../threads/records';
import type { FolderRef, FolderRoot, ReviewComment, TreeEntry } from '../types';
import type { FolderSession, Sessions } from './session';
import { messageOf } from './workspace';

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
  sessions: Sessions;
  /** The plan under edit: kept in the draft while it has unsaved edits. */
  plan: {
    path: Signal<string | null>;
    text: Signal<string>;
    dirty: Signal<boolean>;
    restore(path: string, text: string): void;
  };
  statusMsg: Signal<string>;
  readFile(root: FolderRoot, relPath: string): Promise<string>;
  reportError(error: unknown, label: string): void;
  now: () => Date;
  /** The review's id and the reviewer's thread entries, kept in the draft with the comments. */
  threads?: { reviewId: Signal<string | null>; own: Signal<readonly ThreadEntry[]> };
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
  /** Looks for a draft (or an exported review) of the folder a session just opened. */
  folderOpened(session: FolderSession, tree: readonly TreeEntry[]): Promise<void>;
  /**
   * Ends the open folder's session: starts the save of its pending changes
   * at once (no quiet time), then runs `reset`, which clears the review
   * without that counting as a change, and forgets the folder.
   */
  endSession(reset: () => void): Promise<void>;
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
  const { store, review, sessions, statusMsg, now } = deps;
  const viewed = deps.viewed ?? signal<Readonly<Record<string, string>>>({}, 'drafts.viewed');
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));

  const offer = signal<ResumeOffer | null>(null, 'drafts.offer');
  const confirmingDiscard = signal(false, 'drafts.confirmingDiscard');

  // The folder whose draft autosave writes: set once its old draft has been
  // looked at, so a draft is never overwritten before it was offered.
  let target: FolderRef | null = null;
  // Changes not yet handed to a save that succeeded.
  let dirty = false;
  // While a session ends, clearing the review is no change of it.
  let resetting = false;
  // Saves of folders no longer open that failed: tried again with every
  // later save and on close, until one succeeds or a newer save replaces it.
  const retries = new Map<string, { folder: FolderRef; text: string; slot: DraftSlot }>();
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

  /** The plan under edit when it holds unsaved edits. */
  function unsavedPlan(): UnsavedPlan | null {
    const path = deps.plan.path.peek();
    return path !== null && deps.plan.dirty.peek() ? { path, text: deps.plan.text.peek() } : null;
  }

  /** What resuming `restore` would make of the review as it is now. */
  function merged(restore: Restorable): Restorable {
    const audit = review.audit.peek();
    const instructions = review.instructions.peek();
    // A resumed review keeps its id; this session's entries join its thread.
    const reviewId = restore.reviewId ?? deps.threads?.reviewId.peek() ?? null;
    const held = new Set((restore.thread ?? []).map((e) => JSON.stringify(entry(e))));
    const thread = [
      ...(restore.thread ?? []),
      ...(deps.threads?.own.peek() ?? [])
        .map((e) => entry({ ...e, review: reviewId ?? e.review }))
        .filter((e) => !held.has(JSON.stringify(e))),
    ];
    return {
      comments: mergeComments(restore.comments, review.comments.peek()),
      audit: audit ?? restore.audit,
      instructions: instructions === '' ? restore.instructions : instructions,
      idCounter: Math.max(idCounterValue(), restore.idCounter),
      reviewId,
      thread,
      // Marks made in this session are the newer ones.
      viewed: { ...(restore.viewed ?? {}), ...viewed.peek() },
      plan: unsavedPlan() ?? restore.plan,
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
            reviewId: deps.threads?.reviewId.peek() ?? null,
            thread: [...(deps.threads?.own.peek() ?? [])],
            viewed: { ...viewed.peek() },
            plan: unsavedPlan(),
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
      reviewId: content.reviewId ?? null,
      thread: content.thread ?? [],
      viewed: content.viewed,
      plan: content.plan,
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
    // The text is taken now: the review may be another folder's by the time
    // the writes before this one are done.
    const text = draftText(folder);
    const key = retryKey(folder, slot);
    retries.delete(key);
    writing = writing.then(async () => {
      try {
        await store.save(folder, text, slot);
      } catch (error) {
        saveFailed(error);
        if (target === folder) {
          // Unless a newer save is already waiting, this one is owed.
          if (!dirty && timer === null) dirty = true;
        } else if (!retries.has(key)) {
          retries.set(key, { folder, text, slot });
        }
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

  function retryKey(folder: FolderRef, slot: DraftSlot): string {
    return `${slot}:${typeof folder.root === 'string' ? folder.root : folder.label}`;
  }

  function saveFailed(error: unknown): void {
    console.error('Autosave failed', error);
    statusMsg.value = `Autosave failed: ${messageOf(error)} — will retry`;
  }

  /** Tries again the failed saves of folders no longer open. */
  function retryOthers(): Promise<void> {
    if (retries.size === 0) return writing;
    const owed = [...retries.entries()];
    retries.clear();
    writing = writing.then(async () => {
      for (const [key, entry] of owed) {
        try {
          await store.save(entry.folder, entry.text, entry.slot);
        } catch (error) {
          saveFailed(error);
          if (!retries.has(key)) retries.set(key, entry);
        }
      }
    });
    return writing;
  }

  function changed(): void {
    if (resetting) return;
    dirty = true;
    sessionChanged = true;
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      void write();
    }, AUTOSAVE_DELAY_MS);
  }

  async function flush(): Promise<void> {
    void retryOthers();
    await write();
  }

  function endSession(reset: () => void): Promise<void> {
    void retryOthers();
    const saved = write();
    resetting = true;
    try {
      reset();
    } finally {
      resetting = false;
    }
    target = null;
    dirty = false;
    sessionChanged = false;
    discarding = false;
    unreadable = null;
    asideStored = false;
    asideBlocked = false;
    freshIds.clear();
    batch(() => {
      offer.value = null;
      confirmingDiscard.value = false;
    });
    return saved;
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
      if (restore.comments.length === 0) return null;
      // As for a draft: comments written while the offer waits never take one of its ids.
      raiseIdCounter(restore.idCounter);
      return { kind: 'exported', count: restore.comments.length, restore };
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
    if (draft.comments.length === 0 && !draft.plan) return null;
    const restore = restorableFromDraft(draft);
    // Comments written while the offer waits never take one of its ids.
    raiseIdCounter(restore.idCounter);
    return { kind: 'draft', slot, count: draft.comments.length, savedAt: draft.savedAt, restore };
  }

  /** A draft offer holding the aside's comments too, each once. */
  function combined(main: Extract<ResumeOffer, { kind: 'draft' }>, aside: Extract<ResumeOffer, { kind: 'draft' }>): ResumeOffer {
    const comments = mergeComments(main.restore.comments, aside.restore.comments);
    const restore: Restorable = {
      comments,
      audit: aside.restore.audit ?? main.restore.audit,
      instructions: aside.restore.instructions === '' ? main.restore.instructions : aside.restore.instructions,
      idCounter: Math.max(main.restore.idCounter, aside.restore.idCounter, idCounterValue()),
      plan: aside.restore.plan ?? main.restore.plan,
    };
    return { ...main, count: comments.length, savedAt: aside.savedAt > main.savedAt ? aside.savedAt : main.savedAt, restore };
  }

  async function folderOpened(session: FolderSession, tree: readonly TreeEntry[]): Promise<void> {
    const folder = session.folder;
    if (folder === null || isDemo(folder) || !sessions.isCurrent(session)) return;
    // A failed save of this folder's draft, still owed, is what it holds.
    const owed = retries.get(retryKey(folder, 'main'));
    let next: ResumeOffer | null = null;
    let reason: string | null = null;
    try {
      const stored = owed !== undefined ? owed.text : await store.load(folder);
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
        const asideOffer = draftOffer(aside, 'aside');
        asideBad = asideOffer?.kind === 'unreadable';
        if (asideOffer?.kind === 'draft') {
          // What was saved aside while the draft could not be read is offered
          // with the draft once that reads again, never dropped unoffered.
          next = next?.kind === 'draft' ? combined(next, asideOffer) : asideOffer;
        }
      }
    } catch {
      asideBad = true;
    }
    if (next === null && reason === null) next = await exportedOffer(folder, tree);
    // Another folder may have been opened while this one was looked at.
    if (!sessions.isCurrent(session)) return;
    unreadable = reason;
    // An aside nobody can read is left alone; one that was read goes once the draft holds the review.
    asideBlocked = asideBad;
    asideStored = asideFound && !asideBad;
    batch(() => {
      offer.value = next ?? heldOffer();
      if (reason !== null) statusMsg.value = `Review draft not loaded: ${reason}. It is kept until you discard it.`;
    });
    target = folder;
    // Changes made while the folder was being looked at.
    if (dirty) changed();
  }

  async function resume(): Promise<void> {
    const current = offer.peek();
    if (current === null || current.kind === 'unreadable') return;
    raiseIdCounter(current.restore.idCounter);
    const restored = merged(current.restore);
    const plan = deps.plan.dirty.peek() ? null : restored.plan;
    const planNote = plan === null ? '' : ` and the unsaved plan ${plan.path}`;
    batch(() => {
      review.comments.value = restored.comments;
      review.audit.value = restored.audit;
      review.instructions.value = restored.instructions;
      if (deps.threads) {
        if (restored.reviewId) deps.threads.reviewId.value = restored.reviewId;
        deps.threads.own.value = restored.thread ?? [];
      }
      viewed.value = restored.viewed ?? {};
      if (plan !== null) deps.plan.restore(plan.path, plan.text);
      // An aside draft resumed: the unreadable draft still waits for its Discard.
      offer.value = heldOffer();
      confirmingDiscard.value = false;
      statusMsg.value =
        current.kind === 'draft'
          ? `Resumed ${plural(current.count)}${planNote} from the draft.`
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
    const session = sessions.current();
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
      // A draft offered with its aside goes with it.
      if (slot === 'main' && current.kind === 'draft' && asideStored) await store.remove(folder, 'aside');
      // Another folder opened meanwhile: its session is none of this discard's business.
      if (!sessions.isCurrent(session)) return;
      discarding = false;
      if (slot === 'aside' || current.kind === 'draft') asideStored = false;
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
      if (!sessions.isCurrent(session)) return;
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
      void deps.threads?.reviewId.value;
      void deps.threads?.own.value;
      void viewed.value;
      // Unsaved plan edits go into the draft too, so closing the window loses none.
      void deps.plan.text.value;
      void deps.plan.dirty.value;
      if (first) first = false;
      else changed();
    });
  }

  return Object.freeze({
    offer,
    confirmingDiscard,
    folderOpened,
    endSession,
    resume,
    askDiscard,
    cancelDiscard,
    discard,
    changed,
    flush,
    watchReview,
  });
}
