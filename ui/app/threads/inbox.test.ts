import { describe, expect, it } from 'vitest';
import { EMPTY_INBOX, mergeThread, receive, repliedText, skippedText, type Inbox } from './inbox';
import type { RepliesEvent, ReplyRecord, ThreadEntry } from './records';

const R = 'a'.repeat(32);

function reply(comment: string, body: string, review = R, at = '2026-01-01T00:00:00.000Z'): ReplyRecord {
  return { type: 'reply', at, review, comment, status: 'fixed', body, author: 'agent' };
}

function event(replies: ReplyRecord[], extra: Partial<RepliesEvent> = {}): RepliesEvent {
  return { root: '/p', fromStart: false, more: false, replies, skipped: 0, error: null, ...extra };
}

const bodies = (inbox: Inbox, id: string) => (inbox.byComment.get(id) ?? []).map((e) => e.body);

describe('the agent replies inbox', () => {
  it('keeps this review’s replies by comment in file order and counts the rest as skipped', () => {
    const { inbox, added } = receive(
      EMPTY_INBOX,
      event([reply('c1', 'one'), reply('c2', 'x'), reply('c1', 'other review', 'b'.repeat(32)), reply('c1', 'two')], {
        fromStart: true,
        skipped: 2,
      }),
      R,
    );
    expect(bodies(inbox, 'c1')).toEqual(['one', 'two']);
    expect(added.map((e) => e.body)).toEqual(['one', 'x', 'two']);
    expect(inbox.skipped).toBe(3);
    // Without a review id nothing can be placed.
    expect(receive(EMPTY_INBOX, event([reply('c1', 'one')]), null).inbox.skipped).toBe(1);
  });

  it('shows no reply twice when the file is read again from its start, across batches', () => {
    let inbox = receive(EMPTY_INBOX, event([reply('c1', 'a'), reply('c1', 'b'), reply('c1', 'b')], { fromStart: true }), R).inbox;
    // The file was truncated and written again: "a" and one "b" come back, then a new one.
    let r = receive(inbox, event([reply('c1', 'a'), reply('c1', 'b')], { fromStart: true, more: true }), R);
    expect(r.added).toEqual([]);
    r = receive(r.inbox, event([reply('c1', 'b'), reply('c1', 'b'), reply('c1', 'new')]), R);
    expect(r.added.map((e) => e.body)).toEqual(['b', 'new']);
    inbox = r.inbox;
    expect(bodies(inbox, 'c1')).toEqual(['a', 'b', 'b', 'b', 'new']);
    expect(inbox.replay).toBeNull();
    // Once the read is over, an equal reply is a new one.
    expect(receive(inbox, event([reply('c1', 'a')]), R).added).toHaveLength(1);
  });

  it('merges the reviewer’s and the agent’s entries by time, the reviewer first on a tie', () => {
    const own: ThreadEntry = { ...reply('c1', 'mine', R, '2026-01-01T00:00:02.000Z'), status: 'open', author: 'reviewer' };
    const early = reply('c1', 'early', R, '2026-01-01T00:00:01.000Z');
    const tie = reply('c1', 'tie', R, '2026-01-01T00:00:02.000Z');
    expect(mergeThread([own], [early, tie]).map((e) => e.body)).toEqual(['early', 'mine', 'tie']);
  });

  it.each([
    [1, 'Agent replied to 1 comment', 'Skipped 1 reply line that could not be read'],
    [2, 'Agent replied to 2 comments', 'Skipped 2 reply lines that could not be read'],
  ])('says %i in the status line', (n, replied, skipped) => {
    expect(repliedText(n)).toBe(replied);
    expect(skippedText(n)).toBe(skipped);
  });
});
