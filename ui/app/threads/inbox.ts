// The agent's replies as the page holds them: those of this review, by
// comment, in file order. Pure: each event from the host gives a new inbox
// and the replies it added. A read that starts again at the file's first
// byte (the folder opened again, the file truncated or replaced) brings
// replies already held; those are recognised and not added twice.
import { entry, type RepliesEvent, type ThreadEntry } from './records';

export interface Inbox {
  readonly byComment: ReadonlyMap<string, readonly ThreadEntry[]>;
  /** While a read from the start goes on: how many times each held reply may still come again. */
  readonly replay: ReadonlyMap<string, number> | null;
  /** Lines skipped since the read began: unreadable ones and replies to another review. */
  readonly skipped: number;
}

export const EMPTY_INBOX: Inbox = Object.freeze({ byComment: new Map(), replay: null, skipped: 0 });

const keyOf = (e: ThreadEntry) => JSON.stringify(entry(e));

export interface Received {
  inbox: Inbox;
  /** Replies not held before, in file order. */
  added: ThreadEntry[];
}

export function receive(inbox: Inbox, event: RepliesEvent, reviewId: string | null): Received {
  let replay = inbox.replay;
  let skipped = inbox.skipped;
  if (event.fromStart) {
    const counts = new Map<string, number>();
    for (const list of inbox.byComment.values()) for (const e of list) counts.set(keyOf(e), (counts.get(keyOf(e)) ?? 0) + 1);
    replay = counts;
    skipped = 0;
  }
  const pending = replay === null ? null : new Map(replay);
  const byComment = new Map(inbox.byComment);
  const added: ThreadEntry[] = [];
  skipped += event.skipped;
  for (const reply of event.replies) {
    if (reviewId === null || reply.review !== reviewId) {
      skipped += 1;
      continue;
    }
    const e = entry(reply);
    const key = keyOf(e);
    const left = pending?.get(key) ?? 0;
    if (left > 0) {
      pending?.set(key, left - 1);
      continue;
    }
    byComment.set(e.comment, [...(byComment.get(e.comment) ?? []), e]);
    added.push(e);
  }
  return { inbox: { byComment, replay: event.more ? pending : null, skipped }, added };
}

/** The thread of a comment: the reviewer's and the agent's entries by time; equal times keep the reviewer's first. */
export function mergeThread(own: readonly ThreadEntry[], agent: readonly ThreadEntry[]): ThreadEntry[] {
  return [...own, ...agent].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
}

export function repliedText(comments: number): string {
  return comments === 1 ? 'Agent replied to 1 comment' : `Agent replied to ${comments} comments`;
}

export function skippedText(lines: number): string {
  return lines === 1
    ? 'Skipped 1 reply line that could not be read'
    : `Skipped ${lines} reply lines that could not be read`;
}
