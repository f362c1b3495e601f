import { describe, expect, it } from 'vitest';
import { demoProject } from './demo';
import { decodeDraft, decodeExportedReview, DRAFT_VERSION, encodeDraft, restorableFromDraft, sameComment, type Draft } from './draft';
import { commentId, createReview } from './review';
import type { ReviewComment } from './types';

const COMMENT_KEYS = [
  'id', 'file', 'language', 'range', 'snippet', 'severity', 'body', 'tags', 'ragContext', 'createdAt', 'context', 'anchor', 'originalRange',
];

function comment(n: number, over: Partial<ReviewComment> = {}): ReviewComment {
  return {
    id: commentId(n),
    file: 'src/routes/users.py',
    language: 'python',
    range: { start: n, end: n + 2 },
    snippet: 'users = User().select()\n',
    severity: 'must-fix',
    body: `Bound the query «${n}» — "quoted" \\ and\nsplit`,
    tags: ['perf', 'sql'],
    ragContext: [],
    createdAt: null,
    context: { above: ['', '@get("/users")'], below: [] },
    anchor: 'anchored',
    originalRange: null,
    ...over,
  };
}

function draft(over: Partial<Draft> = {}): Draft {
  return {
    version: DRAFT_VERSION,
    root: '/home/u/shop',
    savedAt: '2026-12-15T07:30:00.000Z',
    project: demoProject(),
    comments: [
      comment(1),
      comment(2, { ragContext: [{ text: 'Use .limit()', source: 'docs/orm.md', score: 0.81234, language: 'python' }] }),
      comment(3, { severity: 'note', tags: [], snippet: '' }),
    ],
    audit: { serverInfo: { name: 'Dev' }, overview: 'text', routes: [1, 2], orm: null, migrations: { pending: [] } },
    instructions: '  Fix the must-fix items first.\n',
    idCounter: 5,
    viewed: { 'src/a.py': '0badf00d' },
    ...over,
  };
}

describe('the draft codec', () => {
  it('round-trips a draft field by field, comments in the model key order', () => {
    const original = draft();
    const text = encodeDraft(original);
    const decoded = decodeDraft(text);
    expect(decoded).toEqual({ ok: true, value: original });
    if (!decoded.ok) return;
    for (const c of decoded.value.comments) expect(Object.keys(c)).toEqual(COMMENT_KEYS);
    expect(Object.keys(JSON.parse(text))).toEqual([
      'version', 'root', 'savedAt', 'project', 'comments', 'audit', 'instructions', 'idCounter', 'viewed',
    ]);
  });

  it('reads a draft from before viewed marks, and refuses marks that are not texts', () => {
    const { viewed: _gone, ...older } = JSON.parse(encodeDraft(draft())) as Record<string, unknown>;
    const decoded = decodeDraft({ ...older, version: 1 });
    expect(decoded.ok && decoded.value.viewed).toEqual({});
    expect(decodeDraft({ ...older, viewed: { 'a.py': 3 } })).toEqual({
      ok: false,
      reason: 'the viewed mark of a.py is not a text',
    });
  });

  it('writes the comments of a live review exactly as the model holds them', () => {
    const review = createReview();
    review.addComment({ file: 'a.py', start: 4, body: 'x' });
    const held = review.comments.value;
    const decoded = decodeDraft(encodeDraft(draft({ comments: [...held] })));
    expect(decoded.ok && decoded.value.comments).toEqual(held);
    expect(decoded.ok && JSON.stringify(decoded.value.comments)).toBe(JSON.stringify(held));
  });

  it('restores the key order even when the stored comment came shuffled', () => {
    const c = comment(7);
    const shuffled = Object.fromEntries(Object.entries(c).reverse());
    const decoded = decodeDraft({ ...JSON.parse(encodeDraft(draft())), comments: [shuffled] });
    expect(decoded.ok && Object.keys(decoded.value.comments[0] ?? {})).toEqual(COMMENT_KEYS);
    expect(decoded.ok && decoded.value.comments[0]).toEqual(c);
  });

  it('reads an older draft version and refuses a newer one with a reason', () => {
    const newer = { ...JSON.parse(encodeDraft(draft())), version: DRAFT_VERSION + 1 };
    expect(decodeDraft(newer)).toEqual({
      ok: false,
      reason: `it was saved by a newer version of Glimra Code Viewer (draft version ${DRAFT_VERSION + 1})`,
    });
    expect(decodeDraft(encodeDraft(draft({ version: 1 }))).ok).toBe(true);
  });

  const good = () => JSON.parse(encodeDraft(draft())) as Record<string, unknown>;
  const withComment = (patch: Record<string, unknown>) => {
    const d = good();
    d['comments'] = [{ ...comment(1), ...patch }];
    return d;
  };
  it.each([
    ['text that is not JSON', '{"version":1,"comm', 'it is not valid JSON'],
    ['a JSON array', '[]', 'it is not a JSON object'],
    ['a JSON string', '"draft"', 'it is not a JSON object'],
    ['no version', { ...good(), version: undefined }, 'it is not a review draft (no version)'],
    ['a version that is not a whole number', { ...good(), version: '1' }, 'it is not a review draft (no version)'],
    ['no comment list', { ...good(), comments: {} }, 'it has no comment list'],
    ['a comment that is not an object', { ...good(), comments: [3] }, 'comment 1 is not an object'],
    ['a comment without an id', withComment({ id: 5 }), 'comment 1 id is not a text'],
    ['a comment without a range', withComment({ range: null }), 'comment 1 has no line range'],
    ['a range ending before it starts', withComment({ range: { start: 5, end: 2 } }), 'comment 1 ends before it starts'],
    ['a line number 0', withComment({ range: { start: 0, end: 2 } }), 'comment 1 start is not a line number'],
    ['tags that are not a list', withComment({ tags: 'perf' }), 'comment 1 has no tag list'],
    ['a non-text tag', withComment({ tags: ['a', 2] }), 'comment 1 tag 2 is not a text'],
    ['a hit score that is text', withComment({ ragContext: [{ text: 't', score: 'high' }] }), 'comment 1 grounding 1 has a score that is not a number'],
    ['two comments with one id', { ...good(), comments: [comment(1), comment(1)] }, `the comment id ${commentId(1)} occurs twice`],
    ['an audit that is a list', { ...good(), audit: [] }, 'its audit snapshot is not an object'],
    ['no time of saving', { ...good(), savedAt: undefined }, 'its time of saving is not a text'],
  ])('refuses %s', (_what, input, reason) => {
    expect(decodeDraft(input)).toEqual({ ok: false, reason });
  });

  it('continues the id counter after the highest restored id even when the stored counter is behind', () => {
    expect(restorableFromDraft(draft({ idCounter: 0 })).idCounter).toBe(3);
    expect(restorableFromDraft(draft({ idCounter: 9 })).idCounter).toBe(9);
    expect(restorableFromDraft(draft({ idCounter: 0, comments: [comment(1, { id: 'custom' })] })).idCounter).toBe(0);
  });
});

describe('an exported review read back', () => {
  it('restores the exported comments, audit and instructions', () => {
    const review = createReview();
    review.addComment({ file: 'b.py', start: 2, severity: 'note', body: 'later' });
    review.addComment({ file: 'a.py', start: 9, body: 'first in export order' });
    review.instructions.value = 'Be brief.';
    const json = review.toBundle('2026-12-15T07:00:00.000Z')['.glimra/review/review.json'];
    const decoded = decodeExportedReview(json);
    expect(decoded.ok).toBe(true);
    if (!decoded.ok) return;
    const held = review.comments.value;
    expect(decoded.value.comments.map((c) => c.id)).toEqual([held[1]?.id, held[0]?.id]);
    expect(decoded.value.comments[1]).toEqual({ ...held[0], createdAt: '2026-12-15T07:00:00.000Z' });
    expect(decoded.value.instructions).toBe('Be brief.');
    expect(decoded.value.audit).toBeNull();
    expect(decoded.value.idCounter).toBe(Math.max(...held.map((c) => parseInt(c.id.slice(1), 36))));
  });

  it.each([
    ['not JSON', 'oops', 'it is not valid JSON'],
    ['another JSON object', '{"comments":[]}', 'it is not an exported review'],
  ])('refuses %s', (_what, input, reason) => {
    expect(decodeExportedReview(input)).toEqual({ ok: false, reason });
  });
});

describe('one comment in two copies', () => {
  it.each<[string, Partial<ReviewComment>, boolean]>([
    ['an export that filled in the time', { createdAt: '2026-12-01T00:00:00.000Z' }, true],
    ['grounded since', { ragContext: [{ text: 't', source: 's', score: 1, language: 'python' }] }, true],
    ['another severity or tags', { severity: 'note', tags: [] }, true],
    ['another text', { body: 'Something else' }, false],
    ['other lines', { range: { start: 1, end: 9 } }, false],
    ['another file', { file: 'b.py' }, false],
    ['another id', { id: commentId(99) }, false],
  ])('is recognised across %s: %s', (_n, change, same) => {
    expect(sameComment(comment(1), comment(1, change))).toBe(same);
  });

  it('keeps an unsaved plan through the draft, and leaves the key out without one', () => {
    const withPlan = decodeDraft(encodeDraft(draft({ plan: { path: 'plan/p.md', text: '# typed\n' } })));
    expect(withPlan.ok && withPlan.value.plan).toEqual({ path: 'plan/p.md', text: '# typed\n' });
    expect(Object.keys(JSON.parse(encodeDraft(draft())))).not.toContain('plan');
  });
});
