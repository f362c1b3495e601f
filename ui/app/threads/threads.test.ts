import { describe, expect, it } from 'vitest';
import { signal } from '../../runtime/signals';
import { createReview } from '../review';
import { createThreads, type LiveRecordType } from './threads';
import { newReviewId, stateOf, type ReplyRecord, type ThreadEntry } from './records';

function setup() {
  const review = createReview();
  const statusMsg = signal('');
  const streamed: [LiveRecordType, object][] = [];
  let tick = 0;
  const now = () => new Date(Date.UTC(2026, 0, 1, 0, 0, tick++));
  const threads = createThreads({ review, now, statusMsg, stream: (type, payload) => streamed.push([type, payload]) });
  const a = review.addComment({ file: 'a.py', start: 1, body: 'first' });
  const b = review.addComment({ file: 'b.py', start: 2, body: 'second' });
  const id = threads.ensureReviewId();
  const agent = (comment: string, status: ReplyRecord['status'], body: string): ReplyRecord => ({
    type: 'reply',
    at: now().toISOString(),
    review: id,
    comment,
    status,
    body,
    author: 'agent',
  });
  return { review, threads, statusMsg, streamed, a, b, id, agent };
}

describe('threads', () => {
  it('gives a review one id of 32 hex digits and keeps it', () => {
    const { threads, id } = setup();
    expect(id).toMatch(/^[0-9a-f]{32}$/);
    expect(threads.ensureReviewId()).toBe(id);
    expect(newReviewId()).not.toBe(id);
  });

  it('moves a comment’s state with the agent’s replies and the reviewer’s reply, resolve and reopen', () => {
    const { threads, a, b, agent, streamed, statusMsg, id } = setup();
    threads.receive({ root: '/p', fromStart: true, more: false, replies: [agent(a.id, 'fixed', 'done'), agent(b.id, 'question', 'Why?')], skipped: 1, error: null });
    expect(threads.stateOf(a.id)).toBe('fixed');
    expect(threads.stateOf(b.id)).toBe('question');
    expect(statusMsg.peek()).toBe('Agent replied to 2 comments · Skipped 1 reply line that could not be read');
    expect([...threads.unseen.peek()]).toEqual([a.id, b.id]);

    threads.reply(b.id, 'Because of paging.');
    expect(threads.stateOf(b.id)).toBe('open');
    expect(threads.unseen.peek().has(b.id)).toBe(false);
    threads.resolve(a.id);
    expect(threads.stateOf(a.id)).toBe('resolved');
    threads.filter.value = 'open';
    expect([threads.shown(a.id), threads.shown(b.id)]).toEqual([false, true]);
    threads.filter.value = 'resolved';
    expect([threads.shown(a.id), threads.shown(b.id)]).toEqual([true, false]);
    threads.reopen(a.id);
    expect(threads.stateOf(a.id)).toBe('open');
    threads.reply(a.id, '   ');  // nothing to send
    threads.removed(b.id);

    expect(streamed).toEqual([
      ['reply', { review: id, comment: b.id, body: 'Because of paging.' }],
      ['resolve', { review: id, comment: a.id }],
      ['reopen', { review: id, comment: a.id }],
      ['remove', { review: id, comment: b.id }],
    ]);
    expect(threads.threadOf(a.id).map((e) => [e.author, e.type, e.status])).toEqual([
      ['agent', 'reply', 'fixed'],
      ['reviewer', 'resolve', 'resolved'],
      ['reviewer', 'reopen', 'open'],
    ]);
  });

  it('says why the replies cannot be read', () => {
    const { threads, statusMsg } = setup();
    threads.receive({ root: '/p', fromStart: true, more: false, replies: [], skipped: 0, error: 'refusing to read through a symbolic link: .glimra' });
    expect(statusMsg.peek()).toBe('Agent replies cannot be read: refusing to read through a symbolic link: .glimra');
  });

  it('exports each comment’s state and thread after its fields and the review id last', () => {
    const { review, threads, a, agent, id } = setup();
    threads.receive({ root: '/p', fromStart: true, more: false, replies: [agent(a.id, 'wontfix', '<b>by design</b>')], skipped: 0, error: null });
    const json = review.toJSON('T', threads.exported());
    expect(Object.keys(json)).toEqual(['schemaVersion', 'generator', 'generatedAt', 'project', 'instructions', 'audit', 'comments', 'reviewId']);
    expect(json.reviewId).toBe(id);
    const first = json.comments[0]!;
    expect(Object.keys(first).slice(-5)).toEqual(['createdAt', 'state', 'thread', 'anchor', 'originalRange']);
    expect(first.state).toBe('wontfix');
    expect(Object.keys(first.thread![0] as ThreadEntry)).toEqual(['type', 'at', 'review', 'comment', 'status', 'body', 'author']);
    expect(json.comments[1]!.thread).toEqual([]);

    const md = review.toMarkdown('T', threads.exported());
    expect(md).toContain(`### [Should · won't fix] line 1\n\nfirst\n\nThread:\n\n- **agent** · wontfix · 2026-01-01T00:00:00.000Z\n\n  <b>by design</b>\n\n`);
    expect(md).toContain('### [Should] line 2\n\nsecond\n');
    // Without threads the files are as they always were.
    expect(review.toMarkdown('T')).not.toContain('Thread:');
    expect(Object.keys(review.toJSON('T'))).not.toContain('reviewId');
  });

  it('takes the latest status for the state', () => {
    const e = (status: ThreadEntry['status']): ThreadEntry => ({ type: 'reply', at: '', review: '', comment: '', status, body: '', author: 'agent' });
    expect(stateOf([])).toBe('open');
    expect(stateOf([e('fixed'), e('note')])).toBe('open');
    expect(stateOf([e('note'), e('wontfix')])).toBe('wontfix');
  });
});
