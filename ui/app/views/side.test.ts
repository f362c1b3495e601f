// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished, vi } from 'vitest';
import { startDevServer, type DevServer } from '../../../e2e/peers/dev-server.mjs';
import { startRagService, type RagService } from '../../../e2e/peers/rag-service.mjs';
import { createBridge } from '../bridge';
import { createReview } from '../review';
import { createApp, type AppModule, type McpStatus } from '../state';
import type { AuditSnapshot } from '../types';
import { renderSidePane } from './side';
import { mountPane, openFolderApp, TWO_HITS, unmountPanes, XSS } from './testing';

interface Project {
  app: AppModule;
  /** Paths read through the bridge, in order. */
  reads: string[];
}

/** A real app over a fake folder. */
async function openProject(files: Record<string, string> = {}): Promise<Project> {
  const reads: string[] = [];
  const app = await openFolderApp(files, reads);
  reads.length = 0;
  return { app, reads };
}

function demoApp(): AppModule {
  const app = createApp({ bridge: createBridge(undefined), review: createReview() });
  app.loadDemo();
  return app;
}

afterEach(unmountPanes);

const mount = (app: AppModule) => mountPane(renderSidePane, app);

const q = <T extends Element = HTMLElement>(root: ParentNode, selector: string) => root.querySelector(selector) as T;
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);
const cards = (target: HTMLElement) => [...target.querySelectorAll<HTMLElement>('#comment-list > .comment')];

function click(el: Element): void {
  el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
}

describe('layout and live strip', () => {
  it('holds the strip, the comments card and the audit card, in that order', () => {
    const target = mount(demoApp());
    expect([...target.children].map((e) => e.className)).toEqual(['live-strip', 'card grow', 'card']);
  });

  it.each([
    [false, 'live-strip', 'span.muted', 'Live handoff off — comments ship only on Export.'],
    [true, 'live-strip on', 'span', 'Live handoff on — comments stream to .glimra/review/live.jsonl'],
  ])('live handoff %s: class "%s"', (on, cls, textSelector, text) => {
    const app = demoApp();
    const target = mount(app);
    app.liveHandoff.value = on;
    const strip = q(target, '.live-strip');
    expect(strip.className).toBe(cls);
    const [dot, span] = [...strip.children];
    expect(dot.matches('span.dot')).toBe(true);
    expect(dot.textContent).toBe('');
    expect(span.matches(textSelector)).toBe(true);
    expect(span.textContent).toBe(text);
    if (on) {
      expect(q(span, 'b').textContent).toBe('on');
      expect(q(span, 'code').textContent).toBe('.glimra/review/live.jsonl');
    }
  });

  it('says in a browser tab that live lines stay in the tab', () => {
    const app = createApp({ bridge: createBridge(undefined), review: createReview(), browser: true });
    app.loadDemo();
    const target = mount(app);
    app.liveHandoff.value = true;
    expect(q(target, '.live-strip').textContent).toBe('Live handoff on — comments are kept in this tab only (browser mode)');
  });
});

describe('comments card', () => {
  it('with no comments shows 0 and the empty line', () => {
    const target = mount(demoApp());
    const card = q(target, '.card.grow');
    expect(q(card, '.card-title').textContent).toBe('Review comments 0OpenResolvedAll');
    expect(q(card, '.card-title > span.count').textContent).toBe('0');
    const list = q(card, '#comment-list');
    expect(list.className).toBe('comment-list');
    expect([...list.children].map((e) => [e.className, e.textContent])).toEqual([['muted', 'No comments yet.']]);
  });

  it('sorts cards by file, severity rank and start line, keeping the added order on ties', () => {
    const app = demoApp();
    const target = mount(app);
    const add = (file: string, severity: string, start: number, body: string) =>
      app.review.addComment({ file, severity, start, body });
    add('b.py', 'note', 1, 'b-note-1');
    add('a.py', 'should', 9, 'a-should-9');
    add('b.py', 'must-fix', 40, 'b-must-40');
    add('a.py', 'should', 3, 'a-should-3 first');
    add('a.py', 'question', 1, 'a-question-1');
    add('a.py', 'should', 3, 'a-should-3 second');
    add('B.py', 'note', 5, 'B-note-5'); // upper case sorts before lower case
    add('a.py', 'must-fix', 50, 'a-must-50');
    expect(texts(target, '.c-body')).toEqual([
      'B-note-5',
      'a-must-50',
      'a-should-3 first',
      'a-should-3 second',
      'a-should-9',
      'a-question-1',
      'b-must-40',
      'b-note-1',
    ]);
    expect(q(target, '.count').textContent).toBe('8');
    expect(cards(target).map((c) => c.className.replace(' state-open', ''))).toEqual([
      'comment sev-note',
      'comment sev-must-fix',
      'comment sev-should',
      'comment sev-should',
      'comment sev-should',
      'comment sev-question',
      'comment sev-must-fix',
      'comment sev-note',
    ]);
  });

  it.each([
    ['app.py', 'app.py'],
    ['src/app.py', 'src/app.py'],
    ['src/routes/users.py', '…/routes/users.py'],
    ['a/b/c/d.py', '…/c/d.py'],
  ])('shows the path %s as %s, with the full path as tooltip', (file, shown) => {
    const app = demoApp();
    const target = mount(app);
    app.review.addComment({ file, start: 1 });
    const path = q(target, '.c-head > .c-file');
    expect(path.textContent).toBe(shown);
    expect(path.title).toBe(file);
  });

  it.each([
    [7, 7, 'L7'],
    [7, 9, 'L7–9'],
  ])('labels the range %i–%i as %s', (start, end, label) => {
    const app = demoApp();
    const target = mount(app);
    app.review.addComment({ file: 'a.py', start, end });
    expect(q(target, '.c-where').textContent).toBe(label);
  });

  it('builds the card head, body, tags and grounding link', () => {
    const app = demoApp();
    const target = mount(app);
    app.review.addComment({ file: 'a.py', start: 2, body: 'line one\nline two', tags: ['perf', 'sql', 'perf'] });
    app.review.addComment({ file: 'b.py', start: 2, body: 'untagged' });
    const [tagged, untagged] = cards(target);
    expect([...tagged.children].map((e) => e.className)).toEqual(['c-head', 'c-body', 'c-tags', 'link-btn', 'c-reply']);
    expect([...q(tagged, '.c-head').children].map((e) => e.className)).toEqual([
      'c-file',
      'c-where',
      'state-chip st-open',
      'spacer',
      'icon-btn',
      'icon-btn danger',
    ]);
    const [jump, remove] = [...tagged.querySelectorAll('button')];
    expect([jump.textContent, jump.title]).toEqual(['↳', 'Open file at line']);
    expect([remove.textContent, remove.title]).toEqual(['✕', 'Remove']);
    expect(q(tagged, '.c-body').textContent).toBe('line one\nline two');
    expect(texts(tagged, '.c-tags > span.tag-chip')).toEqual(['perf', 'sql', 'perf']);
    expect(q(tagged, 'button.link-btn').textContent).toBe('ground with RAG');
    expect(untagged.querySelector('.c-tags')).toBeNull();
  });

  it('says where a moved comment was made, and that an outdated one lost its lines, with the lines as they read', () => {
    const app = demoApp();
    const target = mount(app);
    const moved = app.review.addComment({ file: 'a.py', start: 14, end: 16, snippet: 'a\nb\nc' });
    const gone = app.review.addComment({ file: 'b.py', start: 3, snippet: `x = ${XSS}` });
    app.review.updateComment(moved.id, { anchor: 'moved', originalRange: { start: 12, end: 14 } });
    app.review.updateComment(gone.id, { anchor: 'outdated' });
    const [m, o] = cards(target);
    expect([q(m, '.c-where').textContent, q(m, '.c-moved').textContent, m.querySelector('.c-outdated')]).toEqual(['L14–16', 'moved from 12–14', null]);
    expect([...o.children].map((e) => e.className).slice(0, 4)).toEqual(['c-head', 'c-outdated', 'c-snippet', 'c-body']);
    expect([q(o, '.c-outdated').textContent, q(o, '.c-snippet').textContent]).toEqual(['Outdated — the code changed', `x = ${XSS}`]);
    expect(o.querySelector('.c-moved')).toBeNull();
    expect([m.className, o.className]).toEqual(['comment sev-should state-open anchor-moved', 'comment sev-should state-open anchor-outdated']);
  });

  it('shows the thread and its state, and replies, resolves and reopens from the card and the keyboard', () => {
    const app = demoApp();
    const target = mount(app);
    const c = app.review.addComment({ file: 'a.py', start: 2, body: 'x' });
    const review = app.threads.ensureReviewId();
    app.threads.receive({
      root: '',
      fromStart: true,
      more: false,
      replies: [{ type: 'reply', at: '2026-01-01T00:00:00.000Z', review, comment: c.id, status: 'question', body: XSS, author: 'bot' }],
      skipped: 0,
      error: null,
    });
    let [card] = cards(target);
    expect(q(card, '.state-chip').textContent).toBe('question');
    expect(q(card, '.state-chip').classList.contains('unseen')).toBe(true);
    expect(q(target, '.news').textContent).toBe('1 new');
    expect(target.querySelector('.c-thread img')).toBeNull();
    expect(q(card, '.t-body').textContent).toBe(XSS);
    expect(q(card, '.t-author').textContent).toBe('bot');

    (q(card, '.t-input') as HTMLInputElement).value = 'Per page.';
    (q(card, '.t-send') as HTMLButtonElement).click();
    [card] = cards(target);
    expect(q(card, '.state-chip').textContent).toBe('open');
    expect(texts(card, '.t-what')).toEqual(['question', 'replied']);
    expect((q(card, '.t-input') as HTMLInputElement).value).toBe('');
    expect((q(target, '.news') as HTMLElement).hidden).toBe(true);

    card.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', bubbles: true }));
    [card] = cards(target);
    expect(q(card, '.state-chip').textContent).toBe('resolved');
    (q(target, '[data-filter="open"]') as HTMLButtonElement).click();
    expect(cards(target)).toEqual([]);
    expect(q(target, '#comment-list').textContent).toBe('No open comments.');
    (q(target, '[data-filter="resolved"]') as HTMLButtonElement).click();
    [card] = cards(target);
    (q(card, '.t-reopen') as HTMLButtonElement).click();
    expect(cards(target)).toEqual([]);
    expect(app.threads.stateOf(c.id)).toBe('open');
  });

  it('shows hostile bodies, paths and tags as text', () => {
    const app = demoApp();
    const target = mount(app);
    app.review.addComment({ file: `src/x/${XSS}.py`, start: 1, body: XSS, tags: [XSS] });
    expect(target.querySelector('img')).toBeNull();
    expect(q(target, '.c-body').textContent).toBe(XSS);
    expect(q(target, '.c-file').textContent).toBe(`…/x/${XSS}.py`);
    expect(q(target, '.tag-chip').textContent).toBe(XSS);
  });

  it('✕ removes the comment at once', () => {
    const app = demoApp();
    const target = mount(app);
    app.review.addComment({ file: 'a.py', start: 1, body: 'keep' });
    const gone = app.review.addComment({ file: 'a.py', start: 2, body: 'gone' });
    click(q(cards(target)[1], 'button.danger'));
    expect(app.review.comments.value.map((c) => c.id)).not.toContain(gone.id);
    expect(texts(target, '.c-body')).toEqual(['keep']);
    expect(q(target, '.count').textContent).toBe('1');
  });

  it.each([
    ['files', 'files'],
    ['plans', 'files'],
    ['search', 'search'],
  ] as const)('↳ in %s mode opens the file, then selects the range, showing it in %s mode', async (mode, shown) => {
    const app = demoApp();
    await app.openFile('src/orm/user.py');
    app.selection.value = { start: 1, end: 1 };
    app.paneMode.value = mode;
    const target = mount(app);
    app.review.addComment({ file: 'src/routes/users.py', start: 7, end: 9 });
    click(q(target, '.c-head .icon-btn'));
    // opening resets the selection, so the range must be set after the open settles
    await vi.waitFor(() => expect(app.currentPath.value).toBe('src/routes/users.py'));
    expect(app.selection.value).toEqual({ start: 7, end: 9 });
    expect(app.currentLines.value).toHaveLength(17);
    expect(app.paneMode.value).toBe(shown);
  });

  it('↳ selects nothing in the open file when the comment\'s file cannot be opened', async () => {
    const { app } = await openProject({ 'a.py': 'x\ny\nz\nw\n' });
    await app.openFile('a.py');
    const target = mount(app);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    onTestFinished(() => logged.mockRestore());
    app.review.addComment({ file: 'missing.py', start: 3, end: 4 });
    click(q(target, '.c-head .icon-btn'));
    await vi.waitFor(() => expect(app.statusMsg.value).toMatch(/^Open missing\.py failed: /));
    expect([app.currentPath.value, app.selection.value]).toEqual(['a.py', null]);
  });

  describe('grounding', () => {
    let rag: RagService;
    beforeAll(async () => {
      rag = await startRagService({ hits: TWO_HITS });
    });
    afterAll(() => rag.close());
    afterEach(() => rag.reset());

    it('grounds with the body and 400 snippet characters, then shows the snippet count', async () => {
      const app = demoApp();
      app.ragUrl.value = rag.url;
      const target = mount(app);
      const snippet = `${'a'.repeat(390)}\n${'b'.repeat(50)}`;
      const comment = app.review.addComment({ file: 'a.py', start: 1, end: 2, snippet, body: ' Bound it. ' });
      click(q(target, 'button.link-btn'));
      await vi.waitFor(() => expect(target.querySelector('.c-ground')).not.toBeNull());
      const [search] = rag.requests.filter((r) => r.path === '/v1/search');
      expect((JSON.parse(search.body) as { query: string }).query).toBe(
        ` Bound it. \n${'a'.repeat(390)}\n${'b'.repeat(9)}`,
      );
      expect(q(target, '.c-ground').textContent).toBe('✓ 2 grounded snippet(s)');
      expect(target.querySelector('.link-btn')).toBeNull();
      expect(app.review.comments.value[0].id).toBe(comment.id);
    });
  });
});

describe('audit card', () => {
  it.each([
    ['connected', 'ok'],
    ['connecting', 'warn'],
    ['error', 'bad'],
    ['disconnected', 'muted'],
    ['stale', 'muted'],
    ['toString', 'muted'],
  ])('status %s uses the %s chip', (status, cls) => {
    const app = demoApp();
    const target = mount(app);
    app.mcpStatus.value = status as McpStatus;
    const title = q(target, '.card:not(.grow) > .card-title');
    expect(title.textContent).toBe(`Live audit ${status}`);
    const dot = q(title, 'span');
    expect(dot.className).toBe(`status-dot ${cls}`);
    expect(dot.textContent).toBe(status);
  });

  it('without an audit invites to connect', () => {
    const target = mount(demoApp());
    const line = q(target, '.card:not(.grow) > div.muted');
    expect(line.textContent).toBe('Connect + Audit to snapshot routes, ORM and migrations from /__dev/mcp.');
    expect(q(line, 'code').textContent).toBe('/__dev/mcp');
    expect(target.querySelector('.audit-facts')).toBeNull();
  });

  const snapshot = (over: Partial<AuditSnapshot>): AuditSnapshot => ({
    serverInfo: null,
    overview: null,
    routes: null,
    orm: null,
    migrations: null,
    ...over,
  });

  it.each([
    ['lists', { routes: [1, 2, 3], orm: [{}, {}] }, ['3', '2', '—']],
    ['a routes record', { routes: { routes: [1, 2, 3, 4, 5], total: 5 }, orm: { a: 1, b: 2, c: 3 } }, ['5', '3', '—']],
    ['texts and numbers', { routes: 'many', orm: 7, migrations: 'all applied' }, ['0', '0', 'all applied']],
    ['a pending number', { migrations: { pending: 2, applied: 9 } }, ['0', '0', '2 pending']],
    ['a pending list', { migrations: { pending: ['a', 'b', 'c'] } }, ['0', '0', '3 pending']],
    ['an empty pending list', { migrations: { pending: [] } }, ['0', '0', '0 pending']],
    ['a pending record', { migrations: { pending: { x: 1, y: 2 } } }, ['0', '0', '2 pending']],
    ['no pending', { migrations: { applied: 4 } }, ['0', '0', 'present']],
    ['a null pending', { migrations: { pending: null } }, ['0', '0', 'present']],
    ['a migrations list', { migrations: [1, 2] }, ['0', '0', 'present']],
    ['false migrations', { migrations: false }, ['0', '0', 'false']],
    ['zero migrations', { migrations: 0 }, ['0', '0', '0']],
  ] as [string, Partial<AuditSnapshot>, string[]][])('summarises %s', (_name, over, facts) => {
    const app = demoApp();
    const target = mount(app);
    app.review.audit.value = snapshot(over);
    const list = q(target, 'ul.audit-facts');
    expect(texts(list, 'li')).toEqual([`Routes: ${facts[0]}`, `ORM models: ${facts[1]}`, `Migrations: ${facts[2]}`]);
    expect(texts(list, 'li > b')).toEqual(facts);
    expect(target.querySelector('.card:not(.grow) > div.muted')).toBeNull();
  });

  it('has the search field, button and results area', () => {
    const target = mount(demoApp());
    const field = q<HTMLInputElement>(target, '.row > input#mcp-q');
    expect(field.className).toBe('input');
    expect(field.placeholder).toBe('index_search the codebase…');
    expect(field.getAttribute('spellcheck')).toBe('false');
    const button = q<HTMLButtonElement>(target, '.row > button');
    expect([button.className, button.textContent]).toEqual(['btn small', 'Search']);
    const results = q(target, '#mcp-results');
    expect(results.className).toBe('mcp-results');
    expect(results.childNodes).toHaveLength(0);
  });
});

describe('code search', () => {
  let dev: DevServer;
  beforeAll(async () => {
    dev = await startDevServer();
  });
  afterAll(() => dev.close());
  afterEach(() => dev.reset());

  async function connected(files: Record<string, string> = {}): Promise<Project & { target: HTMLElement }> {
    const project = await openProject(files);
    project.app.mcpUrl.value = dev.url;
    await project.app.connectMcp();
    expect(project.app.mcpStatus.value).toBe('connected');
    return { ...project, target: mount(project.app) };
  }

  function search(target: HTMLElement, query: string, how: 'click' | 'enter' = 'click'): void {
    const field = q<HTMLInputElement>(target, '#mcp-q');
    field.value = query;
    if (how === 'click') click(q(target, '.row > button'));
    else field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  }

  const searchCalls = () => dev.toolCalls.filter((c) => c.name === 'index_search');
  const results = (target: HTMLElement) => q(target, '#mcp-results');

  it.each(['click', 'enter'] as const)('by %s shows "Searching…", then the hits', async (how) => {
    dev.configure({ results: { index_search: [{ path: 'src/routes/users.py', score: 0.8765 }] } });
    const { target } = await connected();
    search(target, '  select  ', how);
    expect([...results(target).children].map((e) => [e.className, e.textContent])).toEqual([['muted', 'Searching…']]);
    await vi.waitFor(() => expect(target.querySelector('.hit')).not.toBeNull());
    expect(searchCalls().map((c) => c.arguments)).toEqual([{ query: 'select', limit: 20 }]);
    const hit = q(target, '.hit');
    expect(hit.title).toBe('src/routes/users.py');
    expect(texts(hit, 'span')).toEqual(['…/routes/users.py', '0.88']);
    expect(q(hit, '.hit-path').textContent).toBe('…/routes/users.py');
    expect(q(hit, '.hit-score').textContent).toBe('0.88');
  });

  it('shows the first 12 of 30 hits, in order', async () => {
    const hits = Array.from({ length: 30 }, (_, i) => ({ path: `f${i}.py`, score: i }));
    dev.configure({ results: { index_search: hits } });
    const { target } = await connected();
    search(target, 'f');
    await vi.waitFor(() => expect(target.querySelector('.hit')).not.toBeNull());
    expect(texts(target, '.hit-path')).toEqual(hits.slice(0, 12).map((h) => h.path));
  });

  it('takes the path from path, file or source and formats scores', async () => {
    dev.configure({
      results: {
        index_search: [
          { path: '', file: 'src/a.py', source: 'ignored', score: 0.5 },
          { source: 'docs/x/y/z.md', score: 1 },
          { path: 'p.py', file: 'q.py', score: null },
          { path: 'r.py' },
          { score: 0.125 },
          'a bare text',
        ],
      },
    });
    const { target } = await connected();
    search(target, 'x');
    await vi.waitFor(() => expect(target.querySelector('.hit')).not.toBeNull());
    const rows = [...target.querySelectorAll<HTMLElement>('.hit')].map((h) => [
      h.title,
      q(h, '.hit-path').textContent,
      h.querySelector('.hit-score')?.textContent ?? null,
    ]);
    expect(rows).toEqual([
      ['src/a.py', 'src/a.py', '0.5'],
      ['docs/x/y/z.md', '…/y/z.md', '1'],
      ['p.py', 'p.py', null],
      ['r.py', 'r.py', null],
      ['', '', '0.13'],
      ['', '', null],
    ]);
  });

  it('opens a hit without its leading ./, and a hit without a path opens nothing', async () => {
    dev.configure({ results: { index_search: [{ path: './src/a.py' }, { file: 'b.py' }, { score: 0.3 }] } });
    const { app, reads, target } = await connected({ 'src/a.py': 'a', 'b.py': 'b' });
    search(target, 'x');
    await vi.waitFor(() => expect(target.querySelector('.hit')).not.toBeNull());
    const [first, second, third] = [...target.querySelectorAll('.hit')];
    click(first);
    await vi.waitFor(() => expect(app.currentPath.value).toBe('src/a.py'));
    click(q(second, '.hit-path'));
    await vi.waitFor(() => expect(app.currentPath.value).toBe('b.py'));
    click(third);
    expect(app.busy.value).toBe('');
    expect(reads).toEqual(['src/a.py', 'b.py']);
  });

  it.each([
    ['a record', { hits: [{ path: 'a.py' }] }],
    ['an empty list', []],
    ['a text', 'a.py:3 match'],
  ])('shows no results for %s', async (_name, result) => {
    dev.configure({ results: { index_search: result } });
    const { target } = await connected();
    search(target, 'x');
    await vi.waitFor(() => expect(results(target).textContent).toBe('No results (or not connected).'));
    expect(q(results(target), 'div.muted')).not.toBeNull();
    expect(target.querySelector('.hit')).toBeNull();
  });

  it('shows no results when not connected, and leaves the status line alone', async () => {
    const app = demoApp();
    const target = mount(app);
    const status = app.statusMsg.value;
    search(target, 'users');
    await vi.waitFor(() => expect(results(target).textContent).toBe('No results (or not connected).'));
    expect(app.statusMsg.value).toBe(status);
  });

  it('does nothing for a query of spaces', async () => {
    const { target } = await connected();
    search(target, '   ');
    expect(results(target).childNodes).toHaveLength(0);
    // A call the blank query had started would reach the server before this one.
    search(target, 'users');
    await vi.waitFor(() => expect(searchCalls()).not.toEqual([]));
    expect(searchCalls().map((c) => c.arguments)).toEqual([{ query: 'users', limit: 20 }]);
  });

  it('shows hostile hit paths as text', async () => {
    dev.configure({ results: { index_search: [{ path: `a/b/${XSS}` }] } });
    const { target } = await connected();
    search(target, 'x');
    await vi.waitFor(() => expect(target.querySelector('.hit')).not.toBeNull());
    expect(target.querySelector('img')).toBeNull();
    expect(q(target, '.hit-path').textContent).toBe(`…/b/${XSS}`);
  });

  it('keeps the query and the hits, and lets an answer land, while the pane changes', async () => {
    dev.configure({ results: { index_search: [{ path: 'a.py' }] } });
    const { app, target } = await connected();
    search(target, 'x');
    const box = results(target);
    app.liveHandoff.value = true;
    app.review.addComment({ file: 'a.py', start: 1, end: 1 });
    expect(results(target)).toBe(box);
    expect(q<HTMLInputElement>(target, '#mcp-q').value).toBe('x');
    await vi.waitFor(() => expect(box.querySelector('.hit')).not.toBeNull());
  });

  it('changes only the card of the comment that changed', async () => {
    const app = demoApp();
    const target = mount(app);
    const a = app.review.addComment({ file: 'a.py', start: 1, end: 1, body: 'A' });
    app.review.addComment({ file: 'b.py', start: 2, end: 2, body: 'B' });
    const [cardA, cardB] = cards(target);
    const seen = new MutationObserver(() => {});
    seen.observe(q(target, '#comment-list'), { childList: true });
    app.review.addComment({ file: 'a.py', start: 9, end: 9, body: 'C', severity: 'note' });
    const added = seen.takeRecords().flatMap((r) => [...r.addedNodes]);
    expect(added).toHaveLength(1);
    expect(cards(target)).toEqual([cardA, added[0], cardB]);
    app.review.removeComment(a.id);
    expect(cards(target)).toEqual([added[0], cardB]);
    seen.disconnect();
  });
});
