// The shape of a thread's entries as they are written and read: a line of
// `.glimra/review/replies.jsonl` (the agent's side), and the reviewer's own
// entries, which share it.

/** What an agent may say about a comment. */
export const AGENT_STATUSES = ['fixed', 'wontfix', 'question', 'note'] as const;
export type AgentStatus = (typeof AGENT_STATUSES)[number];

/** One reply as a line of replies.jsonl holds it, keys in this order. */
export interface ReplyRecord {
  type: 'reply';
  at: string;
  review: string;
  comment: string;
  status: AgentStatus;
  body: string;
  author: string;
}

/**
 * Replies read from the open folder's replies.jsonl by the host. `fromStart`
 * marks a read that began at the file's first byte (the folder was opened,
 * or the file shrank or was replaced): replies already shown may come again.
 * `skipped` counts the lines of this read that could not be used.
 */
export interface RepliesEvent {
  root: string;
  fromStart: boolean;
  /** More batches of the same read follow. */
  more: boolean;
  replies: ReplyRecord[];
  skipped: number;
  /** Why the file could not be read (a link, a permission), or null. */
  error: string | null;
}

/** The reviewer's own entries share the reply's keys; a resolve or reopen has an empty body. */
export type EntryType = 'reply' | 'resolve' | 'reopen';
export type EntryStatus = AgentStatus | 'open' | 'resolved';

/** One entry of a comment's thread, the agent's or the reviewer's; keys in this order. */
export interface ThreadEntry {
  type: EntryType;
  at: string;
  review: string;
  comment: string;
  status: EntryStatus;
  body: string;
  author: string;
}

/** The author of the reviewer's own entries. */
export const REVIEWER = 'reviewer';

export type ThreadState = 'open' | 'fixed' | 'wontfix' | 'question' | 'resolved';

export const STATE_LABELS: Readonly<Record<ThreadState, string>> = Object.freeze({
  open: 'open',
  fixed: 'fixed',
  wontfix: "won't fix",
  question: 'question',
  resolved: 'resolved',
});

/** What the latest entry says; a note and the reviewer's reply leave a comment open. */
export function stateOf(thread: readonly ThreadEntry[]): ThreadState {
  const last = thread[thread.length - 1];
  switch (last?.status) {
    case 'fixed':
    case 'wontfix':
    case 'question':
    case 'resolved':
      return last.status;
    default:
      return 'open';
  }
}

/** A thread entry in its key order. */
export function entry(e: ThreadEntry): ThreadEntry {
  return { type: e.type, at: e.at, review: e.review, comment: e.comment, status: e.status, body: e.body, author: e.author };
}

/** Thirty-two lower-case hex digits from the platform's cryptographic source. */
export function newReviewId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
