// Threads on comments: the review's id, the reviewer's own entries (reply,
// resolve, reopen), the agent's replies as the host reads them from
// replies.jsonl, and what the list and the status line say about them.
import { batch, signal, type Signal } from '../../runtime/signals';
import type { ReviewModule } from '../review';
import { EMPTY_INBOX, mergeThread, receive, repliedText, skippedText, type Inbox } from './inbox';
import {
  newReviewId,
  REVIEWER,
  stateOf,
  type EntryStatus,
  type EntryType,
  type RepliesEvent,
  type ThreadEntry,
  type ThreadState,
} from './records';

export type ListFilter = 'open' | 'resolved' | 'all';

/** What the export adds to the review: its id and every comment's state and thread. */
export interface ThreadExport {
  reviewId: string | null;
  of(id: string): { state: ThreadState; thread: ThreadEntry[] };
}

export type LiveRecordType = 'reply' | 'resolve' | 'reopen' | 'remove';

export interface ThreadsDeps {
  review: ReviewModule;
  now: () => Date;
  statusMsg: Signal<string>;
  /** Streams one live-handoff record of the reviewer's (when Live handoff is on). */
  stream(type: LiveRecordType, payload: object): void;
}

export interface ThreadsModule {
  /** Given when the first comment is made; a resumed review brings its own. */
  readonly reviewId: Signal<string | null>;
  /** The reviewer's entries, in the order made. */
  readonly own: Signal<readonly ThreadEntry[]>;
  readonly inbox: Signal<Inbox>;
  /** Comments with agent replies the reviewer has not looked at yet. */
  readonly unseen: Signal<ReadonlySet<string>>;
  readonly filter: Signal<ListFilter>;
  threadOf(id: string): ThreadEntry[];
  stateOf(id: string): ThreadState;
  /** Whether the list shows this comment under the current filter. */
  shown(id: string): boolean;
  ensureReviewId(): string;
  reply(id: string, body: string): void;
  resolve(id: string): void;
  reopen(id: string): void;
  /** Streams the removal of a comment the reviewer took back. */
  removed(id: string): void;
  receive(event: RepliesEvent): void;
  markSeen(id?: string): void;
  exported(): ThreadExport;
}

export function createThreads(deps: ThreadsDeps): ThreadsModule {
  const { review, now, statusMsg, stream } = deps;
  const reviewId = signal<string | null>(null, 'threads.reviewId');
  const own = signal<readonly ThreadEntry[]>([], 'threads.own');
  const inbox = signal<Inbox>(EMPTY_INBOX, 'threads.inbox');
  const unseen = signal<ReadonlySet<string>>(new Set(), 'threads.unseen');
  const filter = signal<ListFilter>('all', 'threads.filter');

  function threadOf(id: string): ThreadEntry[] {
    return mergeThread(
      own.value.filter((e) => e.comment === id),
      inbox.value.byComment.get(id) ?? [],
    );
  }

  const stateFor = (id: string) => stateOf(threadOf(id));

  function shown(id: string): boolean {
    const f = filter.value;
    if (f === 'all') return true;
    return (stateFor(id) === 'resolved') === (f === 'resolved');
  }

  function ensureReviewId(): string {
    const id = reviewId.peek() ?? newReviewId();
    if (reviewId.peek() === null) reviewId.value = id;
    return id;
  }

  function add(type: EntryType, id: string, status: EntryStatus, body: string): void {
    if (!review.comments.peek().some((c) => c.id === id)) return;
    const e: ThreadEntry = {
      type,
      at: now().toISOString(),
      review: ensureReviewId(),
      comment: id,
      status,
      body,
      author: REVIEWER,
    };
    batch(() => {
      own.value = [...own.peek(), e];
      markSeen(id);
    });
    stream(type, { review: e.review, comment: id, ...(type === 'reply' ? { body } : {}) });
  }

  function markSeen(id?: string): void {
    const current = unseen.peek();
    if (id === undefined) {
      if (current.size > 0) unseen.value = new Set();
      return;
    }
    if (!current.has(id)) return;
    const next = new Set(current);
    next.delete(id);
    unseen.value = next;
  }

  function onReplies(event: RepliesEvent): void {
    if (event.error !== null) {
      statusMsg.value = `Agent replies cannot be read: ${event.error}`;
      return;
    }
    const before = inbox.peek();
    const { inbox: next, added } = receive(before, event, reviewId.peek());
    const known = new Set(review.comments.peek().map((c) => c.id));
    const repliedTo = new Set(added.map((e) => e.comment).filter((id) => known.has(id)));
    batch(() => {
      inbox.value = next;
      if (repliedTo.size > 0) unseen.value = new Set([...unseen.peek(), ...repliedTo]);
      const parts: string[] = [];
      if (repliedTo.size > 0) parts.push(repliedText(repliedTo.size));
      const newlySkipped = event.fromStart ? next.skipped : next.skipped - before.skipped;
      if (newlySkipped > 0) parts.push(skippedText(next.skipped));
      if (parts.length > 0) statusMsg.value = parts.join(' · ');
    });
  }

  return Object.freeze({
    reviewId,
    own,
    inbox,
    unseen,
    filter,
    threadOf,
    stateOf: stateFor,
    shown,
    ensureReviewId,
    reply: (id: string, body: string) => {
      if (body.trim() !== '') add('reply', id, 'open', body);
    },
    resolve: (id: string) => add('resolve', id, 'resolved', ''),
    reopen: (id: string) => add('reopen', id, 'open', ''),
    removed: (id: string) => {
      const rid = reviewId.peek();
      if (rid !== null) stream('remove', { review: rid, comment: id });
    },
    receive: onReplies,
    markSeen,
    exported: () => ({
      reviewId: reviewId.peek(),
      of: (id: string) => {
        const thread = threadOf(id);
        return { state: stateOf(thread), thread };
      },
    }),
  });
}
