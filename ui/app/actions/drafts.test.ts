// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decodeDraft, DRAFT_VERSION, encodeDraft, type Draft } from '../draft';
import { browserDraftStore, folderKeys, memoryDraftStore, type DraftStore } from '../draft-store';
import { commentId, commentIdNumber, createReview, idCounterValue, raiseIdCounter, type ReviewModule } from '../review';
import { createApp, type AppBridge, type AppModule } from '../state';
import type { FolderRef, ReviewComment, TreeEntry } from '../types';
import { AUTOSAVE_DELAY_MS, AUTOSAVE_PAUSED, EXPORTED_REVIEW_PATH } from './drafts';

const ROOT = '/work/shop';
const SHOP: FolderRef = { root: ROOT, label: 'shop' };
const OTHER: FolderRef = { root: '/work/other', label: 'other' };
const file = (path: string): TreeEntry => ({ path, name: path.split('/').pop() ?? path, dir: '', isFile: true });

// Ids far above anything other tests hand out, since the counter is the page's.
const BASE = 100_000;

function stored(n: number, over: Partial<ReviewComment> = {}): ReviewComment {
  return {
    id: commentId(BASE + n),
    file: 'src/users.py',
    language: 'python',
    range: { start: n, end: n },
    snippet: `line ${n}`,
    severity: 'should',
    body: `comment ${n}`,
    tags: ['t'],
    ragContext: [],
    createdAt: null,
    context: null,
    anchor: 'anchored',
    originalRange: null,
    ...over,
  };
}

function draftText(comments: ReviewComment[], over: Partial<Draft> = {}): string {
  return encodeDraft({
    version: DRAFT_VERSION,
    root: ROOT,
    savedAt: '2026-12-15T07:30:00.000Z',
    project: null,
    comments,
    audit: { serverInfo: { name: 'Dev' }, overview: null, routes: [1], orm: null, migrations: null },
    instructions: 'From the draft.',
    idCounter: BASE + comments.length,
    ...over,
  });
}

let store: ReturnType<typeof memoryDraftStore>;
let review: ReviewModule;
let app: AppModule;
let files: Record<string, string>;
let tree: TreeEntry[];
let picked: FolderRef;

function setup(over: Partial<DraftStore> = {}) {
  const bridge: AppBridge = {
    pickFolder: async () => picked,
    readTree: async () => tree,
    readFile: async (_root, path) => {
      if (path in files) return files[path] ?? '';
      throw 'No such file or directory (os error 2)';
    },
    writeFile: async () => null,
    writeBundle: async () => ({ written: 2, mode: 'file' }),
    appendLive: async () => null,
    httpRequest: async () => ({ status: 500, body: '' }),
  };
  review = createReview();
  // Looks the store's methods up on each call, so tests can spy on them.
  const drafts: DraftStore = {
    load: (folder, slot) => (over.load ?? store.load)(folder, slot),
    save: (folder, text, slot) => (over.save ?? store.save)(folder, text, slot),
    remove: (folder, slot) => (over.remove ?? store.remove)(folder, slot),
  };
  app = createApp({ bridge, review, drafts, initialFolder: async () => ROOT });
}

/** Adds a comment on the open file as the composer does. */
function addComment(body: string): ReviewComment {
  app.currentPath.value = 'src/users.py';
  app.currentLines.value = ['a', 'b', 'c'];
  app.selection.value = { start: 2, end: 3 };
  const c = app.addCommentForSelection({ body, severity: 'must-fix' });
  if (c === null) throw new Error('no comment');
  return c;
}

const savedDraft = (folder = SHOP) => {
  const text = store.texts.get(folder.root as string);
  if (text === undefined) return null;
  const decoded = decodeDraft(text);
  if (!decoded.ok) throw new Error(decoded.reason);
  return decoded.value;
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  store = memoryDraftStore();
  files = {};
  tree = [file('app.py')];
  picked = SHOP;
  setup();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('autosave', () => {
  it('has saved a change the autosave still owed by the time Export reports the bundle written', async () => {
    app.drafts.watchReview();
    await app.openFolder();
    const saves = vi.spyOn(store, 'save');
    addComment('just before export');
    // The autosave's timer has not run (the clock is held): only Export saves.
    await app.exportBundle();
    expect(saves).toHaveBeenCalledTimes(1);
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['just before export']);
    expect(app.statusMsg.value).toBe('Wrote review.md (root) + .glimra/review/review.json into the project.');
  });

  it('saves once, a moment after the last of several changes, with every comment as the model holds it', async () => {
    app.drafts.watchReview();
    await app.openFolder();
    const saves = vi.spyOn(store, 'save');
    addComment('one');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 50);
    addComment('two');
    review.instructions.value = 'Do it.';
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    expect(saves).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveBeenCalledTimes(1);
    const draft = savedDraft();
    expect(draft?.comments).toEqual(review.comments.value);
    expect(draft?.instructions).toBe('Do it.');
    expect(draft?.idCounter).toBe(idCounterValue());
    expect(draft?.root).toBe(ROOT);
  });

  it.each([
    ['a removed comment', (c: ReviewComment) => review.removeComment(c.id), 0],
    ['a grounded comment', (c: ReviewComment) => review.attachRag(c.id, [{ text: 't', source: 's', score: 1, language: '' }]), 1],
    ['an audit snapshot', () => {
      review.audit.value = { serverInfo: null, overview: null, routes: [], orm: null, migrations: null };
    }, 1],
  ])('saves after %s', async (_what, change, count) => {
    app.drafts.watchReview();
    await app.openFolder();
    const c = addComment('x');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    const before = store.texts.get(ROOT);
    change(c);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(store.texts.get(ROOT)).not.toBe(before);
    expect(savedDraft()?.comments).toHaveLength(count);
    expect(savedDraft()?.comments).toEqual(review.comments.value);
  });

  it('writes a pending change at once on flush (the window closing)', async () => {
    app.drafts.watchReview();
    await app.openFolder();
    addComment('late');
    await app.drafts.flush();
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['late']);
  });

  it('saves nothing for the demo or before a folder is open', async () => {
    app.drafts.watchReview();
    addComment('before');
    app.loadDemo();
    addComment('demo');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    await app.drafts.flush();
    expect(store.texts.size).toBe(0);
  });

  it('reports a failed save in the status line', async () => {
    setup({ save: async () => Promise.reject('No space left on device (os error 28)') });
    app.drafts.watchReview();
    await app.openFolder();
    addComment('x');
    await app.drafts.flush();
    expect(app.statusMsg.value).toBe('Autosave failed: No space left on device (os error 28) — will retry');
  });
});

describe('resume', () => {
  const three = () => [stored(1), stored(2, { severity: 'note', tags: [] }), stored(3, { range: { start: 4, end: 9 } })];

  it('offers a draft with comments after the folder opens, then restores it field by field', async () => {
    store.texts.set(ROOT, draftText(three()));
    app.drafts.watchReview();
    await app.openFolder();
    expect(app.statusMsg.value).toMatch(/^Opened shop\./);
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 3, savedAt: '2026-12-15T07:30:00.000Z' });

    await app.drafts.resume();
    expect(review.comments.value).toEqual(three());
    expect(review.comments.value.map((c) => Object.keys(c))).toEqual(
      three().map(() => ['id', 'file', 'language', 'range', 'snippet', 'severity', 'body', 'tags', 'ragContext', 'createdAt', 'context', 'anchor', 'originalRange']),
    );
    expect(review.audit.value).toMatchObject({ serverInfo: { name: 'Dev' }, routes: [1] });
    expect(review.instructions.value).toBe('From the draft.');
    expect(app.drafts.offer.value).toBeNull();
    expect(app.statusMsg.value).toBe('Resumed 3 comments from the draft.');

    // The next id continues after the highest restored one.
    const next = addComment('new');
    expect(next.id).toBe(commentId(BASE + 4));
    await app.drafts.flush();
    expect(savedDraft()?.comments.map((c) => c.id)).toEqual([...three().map((c) => c.id), next.id]);
  });

  it('never hands out a restored id, even when the stored counter lags behind', async () => {
    const high = stored(50);
    store.texts.set(ROOT, draftText([high], { idCounter: 0 }));
    await app.openFolder();
    await app.drafts.resume();
    expect(commentIdNumber(addComment('after').id)).toBe(BASE + 51);
  });

  it('keeps comments written before resuming, giving a colliding one a fresh id', async () => {
    store.texts.set(ROOT, draftText([stored(1)]));
    app.drafts.watchReview();
    await app.openFolder();
    // A new session's counter may still be below the restored ids.
    const early = addComment('written before resuming');
    const clash = { ...early, id: stored(1).id };
    review.comments.value = [clash];
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    const saved = savedDraft()?.comments ?? [];
    expect(saved[0]).toEqual(stored(1));
    expect(saved[1]).toEqual({ ...clash, id: expect.not.stringMatching(`^${stored(1).id}$`) });
    // Saving again keeps the fresh id it gave.
    review.instructions.value = 'Again.';
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(savedDraft()?.comments).toEqual(saved);

    await app.drafts.resume();
    expect(review.comments.value).toEqual(saved);
    expect(savedDraft()?.comments).toEqual(review.comments.value);
  });

  it('while the draft is offered, saves it followed by the comments written meanwhile, the page unchanged', async () => {
    // A draft from a run that handed out more ids than this one has so far.
    const counter = idCounterValue() + 1000;
    store.texts.set(ROOT, draftText(three(), { idCounter: counter }));
    app.drafts.watchReview();
    await app.openFolder();
    const first = addComment('browsing first');
    // Ids handed out while the offer waits continue after the draft's.
    expect(first.id).toBe(commentId(counter + 1));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(savedDraft()).toMatchObject({
      comments: [...three(), first],
      audit: { serverInfo: { name: 'Dev' }, routes: [1] },
      instructions: 'From the draft.',
      idCounter: counter + 1,
    });
    expect(review.comments.value).toEqual([first]);
    expect(review.audit.value).toBeNull();
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 3 });

    const second = addComment('and a second');
    review.instructions.value = 'Mine.';
    await app.drafts.flush();
    expect(savedDraft()).toMatchObject({ comments: [...three(), first, second], instructions: 'Mine.' });

    await app.drafts.resume();
    expect(review.comments.value).toEqual([...three(), first, second]);
    expect(review.instructions.value).toBe('Mine.');
    expect(savedDraft()?.comments).toEqual(review.comments.value);
  });

  it('does not add a comment twice when its own saved draft is offered again', async () => {
    store.texts.set(ROOT, draftText(three()));
    app.drafts.watchReview();
    await app.openFolder();
    const mine = addComment('written before choosing');
    // Opening the folder again saves the pending change, then offers what was saved.
    await app.openFolder();
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', count: 4 });
    await app.drafts.resume();
    expect(review.comments.value).toEqual([...three(), mine]);
    expect(app.statusMsg.value).toBe('Resumed 4 comments from the draft.');
  });

  it('discards the draft, then saves the comments written meanwhile alone', async () => {
    store.texts.set(ROOT, draftText(three()));
    const calls: string[] = [];
    setup({
      save: async (folder, text) => {
        calls.push('save');
        await store.save(folder, text);
      },
      remove: async (folder) => {
        calls.push('remove');
        await store.remove(folder);
      },
    });
    app.drafts.watchReview();
    await app.openFolder();
    const mine = addComment('kept after discarding');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(savedDraft()?.comments).toHaveLength(4);
    app.drafts.askDiscard();
    await app.drafts.discard();
    expect(calls).toEqual(['save', 'remove', 'save']);
    expect(savedDraft()).toMatchObject({ comments: [mine], audit: null, instructions: '' });
    expect(review.comments.value).toEqual([mine]);
  });

  it('offers nothing for a draft without comments', async () => {
    store.texts.set(ROOT, draftText([]));
    await app.openFolder();
    expect(app.drafts.offer.value).toBeNull();
  });

  it('discards after one confirmation, then saves the session from scratch', async () => {
    store.texts.set(ROOT, draftText(three()));
    app.drafts.watchReview();
    await app.openFolder();
    app.drafts.askDiscard();
    expect(app.drafts.confirmingDiscard.value).toBe(true);
    app.drafts.cancelDiscard();
    expect(store.texts.has(ROOT)).toBe(true);
    app.drafts.askDiscard();
    await app.drafts.discard();
    expect(store.texts.has(ROOT)).toBe(false);
    expect(review.comments.value).toEqual([]);
    expect(app.drafts.offer.value).toBeNull();
    expect(app.statusMsg.value).toBe('Review draft discarded.');
    addComment('fresh');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['fresh']);
  });

  const ASIDE = `${ROOT}\u0000aside`;
  const savedAside = () => {
    const text = store.texts.get(ASIDE);
    const decoded = text === undefined ? null : decodeDraft(text);
    return decoded?.ok ? decoded.value : null;
  };

  it.each([
    ['not JSON', '{"version":1,"comm', 'it is not valid JSON'],
    ['a newer version', draftText([stored(1)], { version: DRAFT_VERSION + 1 }),
      `it was saved by a newer version of Glimra Code Viewer (draft version ${DRAFT_VERSION + 1})`],
  ])('reports a draft that is %s, loads nothing, keeps it until discarded and saves the review aside', async (_what, text, reason) => {
    store.texts.set(ROOT, text);
    app.drafts.watchReview();
    await app.openFolder();
    expect(app.statusMsg.value).toBe(`Review draft not loaded: ${reason}. It is kept until you discard it.`);
    expect(app.drafts.offer.value).toEqual({ kind: 'unreadable', reason });
    await app.drafts.resume();
    expect(review.comments.value).toEqual([]);
    addComment('meanwhile');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await app.drafts.flush();
    expect(store.texts.get(ROOT)).toBe(text);
    expect(savedAside()?.comments.map((c) => c.body)).toEqual(['meanwhile']);
    await app.drafts.discard();
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['meanwhile']);
    expect(store.texts.has(ASIDE)).toBe(false);
  });

  it('offers the aside after a restart while the draft is still unreadable, then its Discard', async () => {
    store.texts.set(ROOT, '{"version":1,"comm');
    store.texts.set(ASIDE, draftText([stored(1)], { savedAt: '2026-12-15T09:00:00.000Z' }));
    app.drafts.watchReview();
    await app.openFolder();
    expect(app.statusMsg.value).toBe('Review draft not loaded: it is not valid JSON. It is kept until you discard it.');
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', slot: 'aside', count: 1, savedAt: '2026-12-15T09:00:00.000Z' });

    // Written before resuming: saved aside with the offered comment, never over the draft.
    addComment('before resuming');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(savedAside()?.comments.map((c) => c.body)).toEqual(['comment 1', 'before resuming']);
    await app.drafts.resume();
    expect(review.comments.value.map((c) => c.body)).toEqual(['comment 1', 'before resuming']);
    expect(app.drafts.offer.value).toEqual({ kind: 'unreadable', reason: 'it is not valid JSON' });
    expect(store.texts.get(ROOT)).toBe('{"version":1,"comm');

    await app.drafts.discard();
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['comment 1', 'before resuming']);
    expect(store.texts.has(ASIDE)).toBe(false);
    expect(app.drafts.offer.value).toBeNull();
  });

  it('discarding the offered aside leaves the unreadable draft to its own Discard', async () => {
    store.texts.set(ROOT, '{"version":1,"comm');
    store.texts.set(ASIDE, draftText([stored(1)]));
    await app.openFolder();
    await app.drafts.discard();
    expect(store.texts.has(ASIDE)).toBe(false);
    expect(store.texts.get(ROOT)).toBe('{"version":1,"comm');
    expect(app.drafts.offer.value).toEqual({ kind: 'unreadable', reason: 'it is not valid JSON' });
  });

  it('keeps the review saved when the aside cannot be removed, and removes it at the next save', async () => {
    store.texts.set(ASIDE, draftText([stored(1)]));
    let refuse = true;
    setup({
      remove: async (folder, slot) => {
        if (refuse) throw new Error('Permission denied (os error 13)');
        await store.remove(folder, slot);
      },
    });
    app.drafts.watchReview();
    await app.openFolder();
    await app.drafts.resume();
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['comment 1']);
    expect(app.statusMsg.value).toBe('Resumed 1 comment from the draft.');
    expect(store.texts.has(ASIDE)).toBe(true);
    refuse = false;
    addComment('next');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(store.texts.has(ASIDE)).toBe(false);
  });

  it('offers an aside left without its draft, and moves it into the draft once resumed', async () => {
    store.texts.set(ASIDE, draftText([stored(1), stored(2)]));
    app.drafts.watchReview();
    await app.openFolder();
    expect(app.drafts.offer.value).toMatchObject({ kind: 'draft', slot: 'aside', count: 2 });
    await app.drafts.resume();
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['comment 1', 'comment 2']);
    expect(store.texts.has(ASIDE)).toBe(false);
  });

  it('pauses autosave when the aside cannot be read either, overwriting neither', async () => {
    store.texts.set(ROOT, '{"version":1,"comm');
    const newer = draftText([stored(1)], { version: DRAFT_VERSION + 1 });
    store.texts.set(ASIDE, newer);
    app.drafts.watchReview();
    await app.openFolder();
    addComment('meanwhile');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(app.statusMsg.value).toBe(AUTOSAVE_PAUSED);
    expect(store.texts.get(ROOT)).toBe('{"version":1,"comm');
    expect(store.texts.get(ASIDE)).toBe(newer);
    await app.drafts.discard();
    expect(savedDraft()?.comments.map((c) => c.body)).toEqual(['meanwhile']);
    expect(store.texts.has(ASIDE)).toBe(true);
  });

  it('treats a draft the host refuses to read as unreadable', async () => {
    setup({ load: async () => Promise.reject('the review draft /d/x.json is not valid JSON') });
    await app.openFolder();
    expect(app.statusMsg.value).toBe(
      'Review draft not loaded: the review draft /d/x.json is not valid JSON. It is kept until you discard it.',
    );
  });

  it('offers the exported review when there is no draft, and dismissing it deletes nothing', async () => {
    const exported = createReview();
    exported.addComment({ file: 'a.py', start: 1, body: 'exported one' });
    exported.addComment({ file: 'a.py', start: 2, body: 'exported two' });
    files[EXPORTED_REVIEW_PATH] = exported.toBundle('2026-12-01T00:00:00.000Z')[EXPORTED_REVIEW_PATH] ?? '';
    tree = [file('app.py'), file(EXPORTED_REVIEW_PATH)];
    const removes = vi.spyOn(store, 'remove');
    await app.openFolder();
    expect(app.drafts.offer.value).toMatchObject({ kind: 'exported', count: 2 });
    await app.drafts.discard();
    expect(app.drafts.offer.value).toBeNull();
    expect(removes).not.toHaveBeenCalled();

    await app.openFolder();
    await app.drafts.resume();
    expect(review.comments.value.map((c) => c.body)).toEqual(['exported one', 'exported two']);
    expect(app.statusMsg.value).toBe('Resumed 2 comments from the exported review.');
  });

  it('prefers the draft to the exported review', async () => {
    store.texts.set(ROOT, draftText([stored(1)]));
    files[EXPORTED_REVIEW_PATH] = createReview().toBundle('t')[EXPORTED_REVIEW_PATH] ?? '';
    tree = [file(EXPORTED_REVIEW_PATH)];
    await app.openFolder();
    expect(app.drafts.offer.value?.kind).toBe('draft');
  });

  it('saves a pending change to the folder it was made in before opening another', async () => {
    app.drafts.watchReview();
    await app.openFolder();
    addComment('for shop');
    picked = OTHER;
    await app.openFolder();
    expect(savedDraft(SHOP)?.comments.map((c) => c.body)).toEqual(['for shop']);
  });
});

describe('the folder from the command line', () => {
  it('opens as "Open folder…" would, draft offer included', async () => {
    store.texts.set(ROOT, draftText([stored(1)]));
    picked = OTHER; // the dialog would answer another folder
    setup();
    await app.openInitialFolder();
    expect(app.rootRef.value).toEqual({ root: ROOT, label: 'shop' });
    expect(app.statusMsg.value).toBe('Opened shop. Could not confidently detect a Glimra stack.');
    expect(app.drafts.offer.value?.kind).toBe('draft');
  });

  it('reports a folder that cannot be listed as "Open folder…" does', async () => {
    const failing = createApp({
      bridge: { readTree: async () => Promise.reject('/gone is not a directory') } as unknown as AppBridge,
      review: createReview(),
      initialFolder: async () => '/gone',
    });
    await failing.openInitialFolder();
    expect(failing.statusMsg.value).toBe('Open folder failed: /gone is not a directory');
    expect(failing.busy.value).toBe('');
  });

  it('does nothing without one', async () => {
    review = createReview();
    app = createApp({
      bridge: { readTree: async () => [] } as unknown as AppBridge,
      review,
      initialFolder: async () => null,
    });
    await app.openInitialFolder();
    expect(app.rootRef.value).toBeNull();
    expect(app.busy.value).toBe('');
  });
});

it('raising the id counter never lowers it', () => {
  raiseIdCounter(BASE * 10);
  raiseIdCounter(5);
  expect(idCounterValue()).toBeGreaterThanOrEqual(BASE * 10);
});

describe('the browser store', () => {
  /** A handle of folder `path` whose name is its last segment; another handle of the same path is the same folder. */
  const handle = (path: string) =>
    ({
      kind: 'directory',
      name: path.split('/').pop(),
      path,
      isSameEntry: async (other: { path?: string }) => other.path === path,
    }) as unknown as FolderRef['root'];

  it('keeps the drafts of two folders of one name apart, and finds a folder picked again', async () => {
    const saved: { key: string; handle: unknown }[] = [];
    let n = 0;
    const keys = folderKeys(
      { all: async () => [...saved] as never, add: async (r) => void saved.push(r) },
      () => `k${++n}`,
    );
    const browser = browserDraftStore(localStorage, keys);
    const first = { root: handle('/client1/app'), label: 'app' };
    const second = { root: handle('/client2/app'), label: 'app' };
    await browser.save(first, '{"first":1}');
    await browser.save(second, '{"second":2}');
    expect([localStorage.getItem('glimra-code-viewer:draft:k1'), localStorage.getItem('glimra-code-viewer:draft:k2')]).toEqual([
      '{"first":1}',
      '{"second":2}',
    ]);
    // Picked again: a new handle of the same folder.
    expect(await browser.load({ root: handle('/client1/app'), label: 'app' })).toBe('{"first":1}');
    // The aside has a key of its own that no folder's draft can have.
    await browser.save(first, '[2]', 'aside');
    expect(localStorage.getItem('glimra-code-viewer:draft-aside:k1')).toBe('[2]');
    await browser.remove(first);
    expect([await browser.load(first), await browser.load(second), await browser.load(first, 'aside')]).toEqual([
      null,
      '{"second":2}',
      '[2]',
    ]);
    expect(saved.map((r) => r.key)).toEqual(['k1', 'k2']);
  });
});
