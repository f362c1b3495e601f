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
  replies: ReplyRecord[];
  skipped: number;
}
