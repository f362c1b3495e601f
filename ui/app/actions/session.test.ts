import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decodeDraft, DRAFT_VERSION, encodeDraft } from '../draft';
import { commentId, commentIdNumber, createReview, type ReviewModule } from '../review';
import { createApp, type AppModule } from '../state';
import type { FolderRef, ReviewComment } from '../types';
import { EXPORTED_REVIEW_PATH } from './drafts';
import { createNav } from './nav';
import { createSearch, type SearchModule } from './search';
import { scriptedBridge, scriptedStore, type ScriptedBridge, type ScriptedStore } from './testing';

const A: FolderRef = { root: '/a', label: 'a' };
const B: FolderRef = { root: '/b', label: 'b' };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let folders: Record<string, Record<string, string>>;
let s: ScriptedBridge;
let store: ScriptedStore;
let review: ReviewModule;
let app: AppModule;
let search: SearchModule;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  folders = {
    '/a': { 'x.py': 'a1\na2\n', 'requirements.txt': 'glimra\n', 'app.py': '', 'plan/p.md': '# plan of a\n' },
    '/b': { 'x.py': 'b1\nb2\n', 'big.py': 'big\n', 'plan/p.md': '# plan of b\n' },
  };
  s = scriptedBridge(folders);
  store = scriptedStore();
  review = createReview();
  app = createApp({ bridge: s.bridge, review, drafts: store });
  app.drafts.watchReview();
  search = createSearch(app, s.bridge);
});
afterEach(() => {
  vi.restoreAllMocks();
});

async function open(folder: FolderRef): Promise<void> {
  s.picks.push(folder);
  await app.openFolder();
}

/** Comments on line `line` of `path` as the composer does, opening the file first. */
async function comment(body: string, path = 'x.py', line = 1): Promise<ReviewComment> {
  if (app.currentPath.value !== path) await app.openFile(path);
  app.selection.value = { start: line, end: line };
  const added = app.addCommentForSelection({ body });
  if (added === null) throw new Error('no comment');
  return added;
}

function draftOf(folder: FolderRef): ReviewComment[] | null {
  const text = store.texts.get(folder.root as string);
  if (text === undefined) return null;
  const decoded = decodeDraft(text);
  if (!decoded.ok) throw new Error(decoded.reason);
  return decoded.value.comments;
}
const bodies = (list: readonly ReviewComment[] | null) => list?.map((c) => c.body) ?? null;

/** The window closing: the host awaits this before it goes. */
const close = () => app.drafts.flush();

describe('a folder session', () => {
  it('keeps each folder\'s comments in its own draft: A, then B, then A again', async () => {
    await open(A);
    await comment('in a');
    await open(B);
    expect([review.comments.value, app.currentPath.value, app.currentLines.value]).toEqual([[], null, []]);
    // The same path in B is read again: B's text, B's snippet.
    const inB = await comment('in b');
    expect([app.currentLines.value[0], inB.snippet]).toEqual(['b1', 'b1']);
    await close();
    expect([bodies(draftOf(A)), bodies(draftOf(B))]).toEqual([['in a'], ['in b']]);

    await open(A);
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 1 });
    await app.drafts.resume();
    expect(bodies(review.comments.value)).toEqual(['in a']);
    await close();
    expect([bodies(draftOf(A)), bodies(draftOf(B))]).toEqual([['in a'], ['in b']]);
  });

  it('drops the late listing and draft check of a folder opened before', async () => {
    store.texts.set('/a', JSON.stringify({ version: 1, savedAt: 't', comments: [] }));
    s.hold('readTree');
    s.picks.push(A, B);
    const openingA = app.openFolder();
    const openingB = app.openFolder();
    // Both listings asked for, neither answered.
    await settle();
    expect(s.held()).toBe(2);
    await s.release('readTree', '/b');
    await openingB;
    await s.release('readTree', '/a');
    await openingA;
    expect([app.rootRef.value, review.project.value?.label, app.tree.value.map((e) => e.path)]).toEqual([
      B,
      'b',
      ['x.py', 'big.py', 'plan/p.md'],
    ]);
    expect(app.statusMsg.value).toBe('Opened b. Could not confidently detect a Glimra stack.');
    await comment('kept in b');
    await close();
    expect([bodies(draftOf(B)), store.texts.get('/a')?.includes('kept')]).toEqual([['kept in b'], false]);
  });

  it('drops a draft check that answers after another folder opened, keeping the new offer', async () => {
    store.texts.set('/a', encodeDraft(draftWith([old(1)])));
    store.texts.set('/b', encodeDraft(draftWith([old(2)])));
    let open_: () => void = () => {};
    store.gate = new Promise((resolve) => (open_ = resolve));
    const openingA = open(A);
    await settle();
    store.gate = null;
    await open(B);
    open_();
    await openingA;
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 1 });
    await app.drafts.resume();
    expect(bodies(review.comments.value)).toEqual(['old 2']);
  });

  it('saves nothing of the demo into the folder open before, and offers nothing there', async () => {
    store.texts.set('/a', encodeDraft(draftWith([old(1)])));
    await open(A);
    await comment('in a');
    await app.loadDemo();
    expect(app.drafts.offer.value).toBeNull();
    await comment('in the demo', 'src/orm/user.py', 2);
    await close();
    expect(bodies(draftOf(A))).toEqual(['old 1', 'in a']);
  });

  it('re-opening the folder offers what was on screen, and Discard leaves nothing behind', async () => {
    await open(A);
    await comment('one');
    await open(A);
    expect([review.comments.value, app.drafts.offer.value]).toMatchObject([[], { count: 1 }]);
    app.drafts.askDiscard();
    await app.drafts.discard();
    await close();
    expect([draftOf(A), app.drafts.offer.value]).toEqual([null, null]);
  });

  it('a Discard that ends after another folder opened leaves that folder alone', async () => {
    store.texts.set('/a', encodeDraft(draftWith([old(1)])));
    store.texts.set('/b', encodeDraft(draftWith([old(2)])));
    await open(A);
    await comment('a, meanwhile');
    let go: () => void = () => {};
    store.gate = new Promise((resolve) => (go = resolve));
    app.drafts.askDiscard();
    const discarding = app.drafts.discard();
    await settle();
    store.gate = null;
    await open(B);
    go();
    await discarding;
    await close();
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 1 });
    expect(bodies(draftOf(B))).toEqual(['old 2']);
    expect(app.statusMsg.value).not.toBe('Review draft discarded.');
  });

  describe('a failed autosave stays owed', () => {
    const FULL = 'No space left on device (os error 28)';

    it.each([
      ['when the window closes', async () => close()],
      ['at the next change', async () => {
        await comment('two', 'x.py', 2);
        await close();
      }],
    ])('and is written %s', async (_when, retry) => {
      await open(A);
      store.failing = FULL;
      await comment('one');
      await close();
      expect(app.statusMsg.value).toBe(`Autosave failed: ${FULL} — will retry`);
      expect(draftOf(A)).toBeNull();
      store.failing = null;
      await retry();
      expect(bodies(draftOf(A))?.[0]).toBe('one');
    });

    it('even after another folder opened', async () => {
      await open(A);
      store.failing = FULL;
      await comment('for a');
      await open(B);
      await settle();
      store.failing = null;
      await comment('for b');
      await close();
      expect([bodies(draftOf(A)), bodies(draftOf(B))]).toEqual([['for a'], ['for b']]);
    });
  });

  describe('the last answer asked for wins', () => {
    it('of two files clicked quickly, keeping the selection made on the second', async () => {
      await open(B);
      s.hold('readFile', 'big.py');
      const big = app.openFile('big.py');
      await app.openFile('x.py');
      app.selection.value = { start: 2, end: 2 };
      await s.release('readFile', '/b', 'big.py');
      await big;
      expect([app.currentPath.value, app.selection.value, app.statusMsg.value]).toEqual(['x.py', { start: 2, end: 2 }, 'x.py — 3 lines']);
    });

    it.each<[string, 'readFile' | 'searchText' | 'httpRequest', () => Promise<unknown>, () => unknown]>([
      ['a file', 'readFile', () => app.openFile('x.py'), () => [app.currentPath.value, app.currentLines.value]],
      ['a search', 'searchText', () => {
        search.query.value = '1';
        return search.run();
      }, () => [search.answer.value, search.running.value]],
    ])('of %s read in the folder open before, which is dropped', async (_what, op, start, shown) => {
      await open(A);
      s.hold(op);
      const late = start();
      await open(B);
      const before = shown();
      await s.release(op, '/a');
      await late;
      expect(shown()).toEqual(before);
      expect(app.statusMsg.value).toBe('Opened b. Could not confidently detect a Glimra stack.');
    });

    it('of a grounding, which attaches nothing to another folder\'s review', async () => {
      await open(A);
      const mine = await comment('ground me');
      s.hold('httpRequest');
      const grounding = app.groundComment(mine.id, 'q');
      await open(B);
      const clash = { ...(await comment('in b')), id: mine.id };
      review.comments.value = [clash];
      await s.release('httpRequest', undefined);
      expect(await grounding).toEqual([]);
      expect(review.comments.value[0].ragContext).toEqual([]);
    });
  });

  it('clears the search results of the folder open before', async () => {
    await open(A);
    search.query.value = 'a1';
    await search.run();
    expect(search.answer.value?.results).toHaveLength(1);
    await open(B);
    expect([search.answer.value, search.answered.value]).toEqual([null, '']);
  });

  it('a comment removed while it was grounded gets nothing and says so', async () => {
    await open(A);
    const gone = await comment('gone');
    s.hold('httpRequest');
    const grounding = app.groundComment(gone.id, 'q');
    review.removeComment(gone.id);
    await s.release('httpRequest', undefined);
    expect(await grounding).toEqual([]);
    expect(app.statusMsg.value).toBe('The comment was removed before its grounded snippets arrived.');
  });

  it('an exported review offered keeps its ids from new comments', async () => {
    const exported = createReview();
    const far = exported.addComment({ file: 'x.py', start: 1, body: 'exported' });
    folders['/a'][EXPORTED_REVIEW_PATH] = exported.toBundle('2026-12-01T00:00:00.000Z')[EXPORTED_REVIEW_PATH] ?? '';
    await open(A);
    expect(app.drafts.offer.value?.kind).toBe('exported');
    const mine = await comment('new');
    expect(commentIdNumber(mine.id)).toBeGreaterThan(commentIdNumber(far.id) ?? 0);
  });

  it('offers the comments kept aside with the draft once the draft reads again', async () => {
    store.texts.set('/a', encodeDraft(draftWith([old(1)])));
    store.texts.set('/a\u0000aside', encodeDraft(draftWith([old(1), old(3)])));
    await open(A);
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 2 });
    await app.drafts.resume();
    expect(bodies(review.comments.value)).toEqual(['old 1', 'old 3']);
    expect([bodies(draftOf(A)), store.texts.has('/a\u0000aside')]).toEqual([['old 1', 'old 3'], false]);
  });
});

describe('a plan belongs to its folder', () => {
  it('is never written into the folder opened after it', async () => {
    await open(A);
    await app.openPlan('plan/p.md');
    await open(B);
    await app.savePlan();
    expect([app.planPath.value, s.writes, folders['/b']['plan/p.md']]).toEqual([null, [], '# plan of b\n']);
  });

  it('saved while another folder opens, goes to its own folder and touches nothing of the new one', async () => {
    await open(A);
    await app.openPlan('plan/p.md');
    app.editPlan('# edited in a\n');
    s.hold('writeFile');
    const saving = app.savePlan();
    await settle();
    // Unsaved edits are asked about; the write under way is already out.
    const opening = open(B);
    await settle();
    app.questions.pending.value?.answer('');
    await opening;
    await s.release('writeFile', '/a');
    await saving;
    expect(s.writes).toEqual([['/a', 'plan/p.md', '# edited in a\n']]);
    expect([app.statusMsg.value, app.tree.value.length]).toEqual(['Opened b. Could not confidently detect a Glimra stack.', 3]);
  });

  it.each([
    ['cancelled, keeps the old folder and the typed text', null, A, '# typed\n'],
    ['agreed, opens the new folder without the plan', '', B, ''],
  ])('with unsaved edits asks before the folder changes; %s', async (_n, answer, shown, text) => {
    await open(A);
    await app.openPlan('plan/p.md');
    app.editPlan('# typed\n');
    const opening = open(B);
    await settle();
    expect(app.questions.pending.value?.message).toBe('Discard unsaved changes to plan/p.md?');
    app.questions.pending.value?.answer(answer);
    await opening;
    expect([app.rootRef.value, app.planText.value]).toEqual([shown, text]);
  });
});

describe('plans', () => {
  it('opened quickly one after another: the last click wins', async () => {
    folders['/a']['plan/q.md'] = '# q\n';
    await open(A);
    s.hold('readFile', 'plan/p.md');
    const first = app.openPlan('plan/p.md');
    await app.openPlan('plan/q.md');
    app.editPlan('# q, typed\n');
    await s.release('readFile', '/a', 'plan/p.md');
    await first;
    expect([app.planPath.value, app.planText.value]).toEqual(['plan/q.md', '# q, typed\n']);
  });

  it('with unsaved edits when the window closes, is kept in the draft and offered back with the resume', async () => {
    await open(A);
    await app.openPlan('plan/p.md');
    app.editPlan('# typed, never saved\n');
    await close();
    // The next run.
    review = createReview();
    app = createApp({ bridge: s.bridge, review, drafts: store });
    await open(A);
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 0, restore: { plan: { path: 'plan/p.md' } } });
    await app.drafts.resume();
    expect([app.planPath.value, app.planText.value, app.planDirty.value]).toEqual(['plan/p.md', '# typed, never saved\n', true]);
    expect(app.statusMsg.value).toBe('Resumed 0 comments and the unsaved plan plan/p.md from the draft.');
  });

  it('"+ New" picks a free name; Save of a plan never read asks before it replaces a file on disk', async () => {
    folders['/a']['plan/new-plan.md'] = '# kept\n';
    await open(A);
    // Written after the listing: only the disk knows it.
    folders['/a']['plan/new-plan-2.md'] = '# also kept\n';
    await app.newPlan();
    expect(app.planPath.value).toBe('plan/new-plan-2.md');
    for (const [answer, written] of [[null, []], ['', [['/a', 'plan/new-plan-2.md', app.planText.value]]]] as const) {
      const saving = app.savePlan();
      await vi.waitFor(() => expect(app.questions.pending.value?.message).toBe('plan/new-plan-2.md already exists. Replace it with this plan?'));
      app.questions.pending.value?.answer(answer);
      await saving;
      expect(s.writes).toEqual(written);
    }
    expect(folders['/a']['plan/new-plan.md']).toBe('# kept\n');
  });
});

describe('a jump', () => {
  const nav = () => createNav(app);

  it.each<[string, () => Promise<unknown>]>([
    ['to the next comment', () => nav().stepComment(1)],
    ['from quick open', () => nav().openFile('x.py')],
    ['from a search result', () => search.open({ path: 'x.py', line: 2, column: 1, length: 1, text: 'a2' })],
  ])('%s from the Plans view shows the file view', async (_n, jump) => {
    await open(A);
    await comment('c', 'x.py', 2);
    await app.openPlan('plan/p.md');
    expect(app.paneMode.value).toBe('plans');
    await jump();
    expect([app.paneMode.value, app.currentPath.value]).toEqual(['files', 'x.py']);
  });

  it('to a search hit beyond the lines shown says so and selects nothing', async () => {
    folders['/a']['long.txt'] = 'x\n'.repeat(7000);
    await open(A);
    await search.open({ path: 'long.txt', line: 6500, column: 1, length: 1, text: 'x' });
    expect([app.currentPath.value, app.selection.value]).toEqual(['long.txt', null]);
    expect(app.statusMsg.value).toBe('Line 6500 is beyond the 6,000 lines shown');
  });
});

// Drafts written by an earlier run; their ids lie far above what the tests hand out.
const BASE = 500_000;
function old(n: number): ReviewComment {
  return {
    id: commentId(BASE + n),
    file: 'x.py',
    language: 'python',
    range: { start: 1, end: 1 },
    snippet: 'a1',
    severity: 'should',
    body: `old ${n}`,
    tags: [],
    ragContext: [],
    createdAt: null,
  };
}
function draftWith(comments: ReviewComment[]) {
  return {
    version: DRAFT_VERSION,
    root: '/a',
    savedAt: '2026-12-15T07:30:00.000Z',
    project: null,
    comments,
    audit: null,
    instructions: '',
    idCounter: BASE + 10,
  };
}
