import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SERVER_INFO, startDevServer, type DevServer } from '../../e2e/peers/dev-server.mjs';
import { startRagService, type RagService } from '../../e2e/peers/rag-service.mjs';
import { effect } from '../runtime/signals';
import { createBridge, type HttpRequest } from './bridge';
import { DEFAULT_RAG_URL } from './clients/rag';
import { fromProbe, PAGE_MAX_ENTRIES } from './listing/cut';
import { createReview, type ReviewModule } from './review';
import { app as pageApp, createApp, type AppBridge, type AppModule } from './state';
import { FIRST_SCREEN_ENTRIES, HIDDEN_NAMES } from './actions/folder';
import type { DirHandle, FolderRef, HttpResult, ProjectInfo, ReviewComment, TreeEntry } from './types';

const T = '2025-05-01T10:20:30.456Z';
const fetchHttp = createBridge(undefined).httpRequest;

function entry(path: string, isFile = true): TreeEntry {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
}

const SHOP: FolderRef = { root: '/work/shop', label: 'shop' };
const SHOP_TREE = [
  entry('app.py'),
  entry('requirements.txt'),
  entry('pyproject.toml'),
  entry('src', false),
  entry('src/routes', false),
  entry('src/routes/users.py'),
  entry('src/orm', false),
  entry('migrations', false),
  entry('README'),
];
const SHOP_FILES: Record<string, string> = {
  'requirements.txt': 'Glimra-Python==3.1\n',
  'pyproject.toml': '[project]\nname = "shop"\n',
  'src/routes/users.py': 'a\r\nb\n',
  'empty.py': '',
  'README': 'read me',
};

type Call = [op: string, ...args: unknown[]];

interface Fake {
  bridge: AppBridge;
  calls: Call[];
  live: string[];
  ops: () => string[];
}

/** A bridge over a fixed folder; any operation can be replaced. */
function fakeBridge(over: Partial<AppBridge> = {}, files: Record<string, string> = SHOP_FILES): Fake {
  const calls: Call[] = [];
  const live: string[] = [];
  const base: AppBridge = {
    pickFolder: async () => SHOP,
    readTree: async () => SHOP_TREE,
    readFile: async (_root, path) => {
      if (Object.hasOwn(files, path)) return files[path];
      throw `No such file or directory (os error 2)`;
    },
    writeFile: async () => null,
    writeBundle: async () => ({ written: 2, mode: 'project', dir: '/work/shop/.glimra/review' }),
    appendLive: async (_root, line) => {
      live.push(line);
      return null;
    },
    httpRequest: fetchHttp,
  };
  const merged = { ...base, ...over };
  const bridge = Object.fromEntries(
    Object.entries(merged).map(([op, fn]) => [
      op,
      (...args: unknown[]) => {
        if (op !== 'httpRequest') calls.push([op, ...args]);
        return (fn as (...a: unknown[]) => unknown)(...args);
      },
    ]),
  ) as unknown as AppBridge;
  return { bridge, calls, live, ops: () => calls.map((c) => c[0]) };
}

/** Lets un-awaited work (live appends) finish. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let fake: Fake;
let review: ReviewModule;
let app: AppModule;
let errors: ReturnType<typeof vi.spyOn>;
let warnings: ReturnType<typeof vi.spyOn>;

function setup(over: Partial<AppBridge> = {}, files?: Record<string, string>) {
  fake = fakeBridge(over, files);
  review = createReview();
  app = createApp({ bridge: fake.bridge, review, now: () => new Date(T) });
}

async function openShopFile(path = 'src/routes/users.py') {
  app.rootRef.value = SHOP;
  await app.openFile(path);
}

beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  setup();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('the app module', () => {
  const MEMBERS = [
    'addCommentForSelection', 'anchors', 'askNewPlan', 'browser', 'busy', 'changes', 'connectMcp', 'currentLanguage', 'currentLines',
    'currentPath', 'cutDirs', 'drafts', 'editPlan', 'expanded', 'exportBundle', 'groundComment', 'listRest', 'liveHandoff', 'loadDemo',
    'mcpSearch', 'mcpStatus', 'mcpUrl', 'newPlan', 'openFile', 'openFolder', 'openFolderAt', 'openInitialFolder', 'openPlan',
    'paneMode', 'partialText', 'planDirty', 'planFiles', 'planPath', 'planText', 'questions', 'ragClient', 'ragUrl', 'removeComment',
    'restDirs', 'retryDownload', 'review',
    'rootRef', 'runAudit', 'savePlan', 'selection', 'sessions', 'snippetFor', 'statusMsg', 'streamLive',
    'threads', 'toggleDir', 'tree', 'treeFilter',
  ];

  it.each([
    ['a created module', () => app],
    ['the page module', () => pageApp],
  ])('%s is frozen with exactly its 53 members', (_n, get) => {
    expect(Object.keys(get()).sort()).toEqual(MEMBERS);
    expect(Object.isFrozen(get())).toBe(true);
  });

  it('holds the given review module itself', () => {
    expect(app.review).toBe(review);
  });

  it('starts every signal at its initial value', () => {
    expect({
      rootRef: app.rootRef.value,
      tree: app.tree.value,
      treeFilter: app.treeFilter.value,
      expanded: [...app.expanded.value],
      currentPath: app.currentPath.value,
      currentLines: app.currentLines.value,
      selection: app.selection.value,
      busy: app.busy.value,
      statusMsg: app.statusMsg.value,
      paneMode: app.paneMode.value,
      liveHandoff: app.liveHandoff.value,
      ragUrl: app.ragUrl.value,
      mcpUrl: app.mcpUrl.value,
      mcpStatus: app.mcpStatus.value,
      planPath: app.planPath.value,
      planText: app.planText.value,
      planDirty: app.planDirty.value,
    }).toEqual({
      rootRef: null,
      tree: [],
      treeFilter: '',
      expanded: [],
      currentPath: null,
      currentLines: [],
      selection: null,
      busy: '',
      statusMsg: 'Open a Glimra project folder to begin.',
      paneMode: 'files',
      liveHandoff: false,
      ragUrl: DEFAULT_RAG_URL,
      mcpUrl: 'http://localhost:7145',
      mcpStatus: 'disconnected',
      planPath: null,
      planText: '',
      planDirty: false,
    });
    expect(app.ragClient().base).toBe(DEFAULT_RAG_URL);
  });
});

describe('demo project', () => {
  const DEMO_PROJECT: ProjectInfo = {
    label: 'demo-glimra-python',
    stack: 'python',
    stackLabel: 'glimra-python',
    language: 'python',
    confidence: 0.9,
    evidence: ['layout marker matched', 'glimra dependency declared'],
    layoutRoots: [
      { kind: 'routes', path: 'src/routes' },
      { kind: 'orm', path: 'src/orm' },
      { kind: 'templates', path: 'src/templates' },
      { kind: 'migrations', path: 'migrations' },
    ],
  };

  beforeEach(() => app.loadDemo());

  it('installs the demo folder, listing and project without asking the bridge', () => {
    expect(app.rootRef.value).toEqual({ root: '', label: 'demo-glimra-python' });
    expect(app.tree.value.map((e) => [e.path, e.name, e.dir, e.isFile])).toEqual([
      ['app.py', 'app.py', '', true],
      ['pyproject.toml', 'pyproject.toml', '', true],
      ['CLAUDE.md', 'CLAUDE.md', '', true],
      ['src', 'src', '', false],
      ['src/routes', 'routes', 'src', false],
      ['src/routes/users.py', 'users.py', 'src/routes', true],
      ['src/routes/auth.py', 'auth.py', 'src/routes', true],
      ['src/orm', 'orm', 'src', false],
      ['src/orm/user.py', 'user.py', 'src/orm', true],
      ['src/templates', 'templates', 'src', false],
      ['src/templates/index.twig', 'index.twig', 'src/templates', true],
      ['migrations', 'migrations', '', false],
      ['migrations/001_init.sql', '001_init.sql', 'migrations', true],
      ['plan', 'plan', '', false],
      ['plan/v3-roadmap.md', 'v3-roadmap.md', 'plan', true],
    ]);
    expect(Object.keys(app.tree.value[0])).toEqual(['path', 'name', 'dir', 'isFile']);
    expect(review.project.value).toEqual(DEMO_PROJECT);
    expect(app.statusMsg.value).toBe(
      'Loaded demo glimra-python project. Expand a folder (or use a layout chip), open a file, then click a line to comment.',
    );
    expect(fake.calls).toEqual([]);
  });

  it('empties expanded with a new set, starts a review of its own and keeps the connection settings', () => {
    setup();
    app.toggleDir('src');
    review.addComment({ file: 'x.py', start: 1 });
    app.mcpUrl.value = 'http://other:1';
    void app.loadDemo();
    expect([...app.expanded.value]).toEqual([]);
    expect(review.comments.value).toEqual([]);
    expect(app.mcpUrl.value).toBe('http://other:1');
  });

  it.each<[string, number, Record<number, string>]>([
    [
      'src/routes/users.py',
      17,
      {
        1: 'from glimra_python.router import get, post',
        7: '    users = User().select()   # unbounded: no limit, no pagination',
        14: '    u.name = request.params["name"]   # unvalidated input straight to ORM',
        16: '    return response(u)',
        17: '',
      },
    ],
    [
      'src/orm/user.py',
      11,
      {
        1: 'from glimra_python.orm import ORM, IntegerField, StringField',
        7: '    id = IntegerField(primary_key=True, auto_increment=True)',
        9: '    email = StringField(max_length=255)   # no unique constraint',
        10: '    password = StringField(max_length=255)  # stored in the clear?',
        11: '',
      },
    ],
    ['plan/v3-roadmap.md', 10, { 1: '# v3 roadmap', 4: 'Ship parity across all four Glimra frameworks.', 9: '3. Lock in regression tests (positive + negative).' }],
    [
      'src/routes/auth.py',
      6,
      {
        1: '# src/routes/auth.py',
        2: '',
        3: '(This file is part of the built-in demo project. Its full',
        4: 'contents are not bundled — open a real Glimra project with "Open folder…"',
        5: 'to review actual source. users.py and plan/v3-roadmap.md have real demo content.)',
        6: '',
      },
    ],
  ])('opens %s with %i lines', async (path, count, lines) => {
    await app.openFile(path);
    expect(app.currentPath.value).toBe(path);
    expect(app.currentLines.value).toHaveLength(count);
    for (const [n, text] of Object.entries(lines)) expect(app.currentLines.value[Number(n) - 1]).toBe(text);
    expect(app.statusMsg.value).toBe(`${path} — ${count} lines`);
    expect(fake.calls).toEqual([]);
  });

  it('keeps the exact demo texts', async () => {
    await app.openFile('src/routes/users.py');
    expect(app.currentLines.value.join('\n')).toBe(
      [
        'from glimra_python.router import get, post',
        'from src.orm.user import User',
        '',
        '',
        '@get("/users")',
        'async def list_users(request, response):',
        '    users = User().select()   # unbounded: no limit, no pagination',
        '    return response(users)',
        '',
        '',
        '@post("/users")',
        'async def create_user(request, response):',
        '    u = User()',
        '    u.name = request.params["name"]   # unvalidated input straight to ORM',
        '    u.save()',
        '    return response(u)',
        '',
      ].join('\n'),
    );
    await app.openPlan('plan/v3-roadmap.md');
    expect(app.planText.value).toBe(
      '# v3 roadmap\n\n## Goal\nShip parity across all four Glimra frameworks.\n\n## Steps\n' +
        '1. Audit routes for unbounded queries.\n2. Add input validation on all POST handlers.\n' +
        '3. Lock in regression tests (positive + negative).\n',
    );
  });

  it('writes through the bridge with the empty root', async () => {
    app.liveHandoff.value = true;
    app.newPlan();
    await app.savePlan();
    await settle();
    expect(fake.calls.map((c) => [c[0], c[1]])).toEqual([
      ['writeFile', ''],
      ['appendLive', ''],
    ]);
  });
});


/** read_tree's order over some files: each folder whole and sorted, the folder found last listed next. */
function hostWalk(files: readonly string[], start: string, max: number, after = ''): TreeEntry[] {
  const children = new Map<string, Set<string>>();
  for (const file of files) {
    const parts = file.split('/');
    parts.forEach((name, i) => {
      const dir = parts.slice(0, i).join('/');
      children.set(dir, (children.get(dir) ?? new Set()).add(name));
    });
  }
  const out: TreeEntry[] = [];
  const stack = [start];
  while (stack.length > 0) {
    const dir = stack.pop() as string;
    for (const name of [...(children.get(dir) ?? [])].sort()) {
      if (dir === start && after !== '' && name <= after) continue;
      if (out.length >= max) return out;
      const path = dir === '' ? name : `${dir}/${name}`;
      const isDir = children.has(path);
      if (isDir) stack.push(path);
      out.push({ path, name, dir, isFile: !isDir });
    }
  }
  return out;
}

describe('a listing cut at its limit', () => {
  const FILES = ['README.md', 'docs/a.md', 'docs/b.md', 'src/app.py', 'src/lib/near.py', 'src/lib/deep/far.py'];

  function cutApp(listFolder: AppBridge['listFolder']) {
    fake = fakeBridge({ listFolder });
    review = createReview();
    app = createApp({ bridge: fake.bridge, review, listLimit: () => 3 });
  }
  const host: AppBridge['listFolder'] = async (_root, relPath, max) =>
    fromProbe(hostWalk(FILES, relPath, max + 1), max, 'stack', relPath);
  const paths = () => app.tree.value.map((e) => e.path).sort();
  const until = async (done: () => boolean) => {
    for (let i = 0; i < 50 && !done(); i++) await settle();
  };

  it('says so, and lists each unfinished folder when it is opened, down to a file beyond the limit', async () => {
    cutApp(host);
    await app.openFolder();
    expect(app.statusMsg.value).toBe(
      'Opened shop. Could not confidently detect a Glimra stack. Listed the first 3 entries; the rest load as you open their folders',
    );
    expect(paths()).toEqual(['README.md', 'docs', 'src']);
    expect([...app.cutDirs.value].sort()).toEqual(['docs', 'src']);

    // Opening the tree down to the far file lists src, then src/lib (whose own walk is cut again).
    for (const dir of ['src', 'src/lib', 'src/lib/deep']) app.toggleDir(dir, true);
    await until(() => app.cutDirs.value.size === 1);
    expect([...app.cutDirs.value]).toEqual(['docs']);
    expect(paths()).toEqual([
      'README.md', 'docs', 'src', 'src/app.py', 'src/lib', 'src/lib/deep', 'src/lib/deep/far.py', 'src/lib/near.py',
    ]);
    expect(app.tree.value.find((e) => e.path === 'src/lib/deep/far.py')).toEqual({
      path: 'src/lib/deep/far.py', name: 'far.py', dir: 'src/lib/deep', isFile: true,
    });
    expect(fake.calls.filter((c) => c[0] === 'listFolder').map((c) => c[2])).toEqual(['', 'src', 'src/lib']);
    expect(app.busy.value).toBe('');
  });

  it('reports a folder that cannot be listed, and tries it again when it is opened again', async () => {
    let refuse = true;
    cutApp(async (root, relPath, max) => {
      if (relPath === 'docs' && refuse) throw 'docs is not a directory';
      return host(root, relPath, max);
    });
    await app.openFolder();
    app.toggleDir('docs');
    await until(() => app.statusMsg.value.startsWith('List'));
    expect(app.statusMsg.value).toBe('List docs failed: docs is not a directory');
    refuse = false;
    app.toggleDir('docs');
    app.toggleDir('docs');
    await until(() => !app.cutDirs.value.has('docs'));
    expect(paths()).toContain('docs/b.md');
  });

  it('lists a folder holding more entries than the limit once per opening, not over and over', async () => {
    const wide = ['w/1.py', 'w/2.py', 'w/3.py', 'w/4.py', 'w/5.py', 'x.py'];
    cutApp(async (_root, relPath, max) => fromProbe(hostWalk(wide, relPath, max + 1), max, 'stack', relPath));
    await app.openFolder();
    app.toggleDir('w');
    for (let i = 0; i < 20; i++) await settle();
    expect(fake.calls.filter((c) => c[0] === 'listFolder').map((c) => c[2])).toEqual(['', 'w']);
    expect([...app.cutDirs.value]).toEqual(['w']);
    expect(paths()).toEqual(['w', 'w/1.py', 'w/2.py', 'w/3.py', 'x.py']);
  });

  it('lists the rest of a top level that alone fills the listing, after its last listed name', async () => {
    const flat = ['a.py', 'b.py', 'c.py', 'd/e.py', 'd/g/h.py', 'f.py'];
    cutApp(async (_root, relPath, max, _notes, after) =>
      fromProbe(hostWalk(flat, relPath, max + 1, after), max, 'stack', relPath),
    );
    await app.openFolder();
    expect(app.statusMsg.value).toBe(
      'Opened shop. Could not confidently detect a Glimra stack. Listed the first 3 entries; the rest load as you open their folders. ' +
        'The top level alone holds more; "Show the rest…" at its end lists more.',
    );
    expect([...app.restDirs.value]).toEqual(['']);
    await app.listRest('');
    expect(fake.calls.filter((c) => c[0] === 'listFolder').map((c) => [c[2], c[5]])).toEqual([
      ['', undefined],
      ['', 'c.py'],
    ]);
    // The rest's own walk stops in d: it lists when opened, as any unfinished folder.
    expect(paths()).toEqual(['a.py', 'b.py', 'c.py', 'd', 'd/e.py', 'f.py']);
    expect([...app.cutDirs.value]).toEqual(['d']);
    expect(app.restDirs.value.size).toBe(0);
    app.toggleDir('d', true);
    await until(() => app.cutDirs.value.size === 0);
    expect(paths()).toEqual(['a.py', 'b.py', 'c.py', 'd', 'd/e.py', 'd/g', 'd/g/h.py', 'f.py']);
  });

  it('shows the first entries of a large folder at once, and the whole listing in their place when it comes', async () => {
    const many = Array.from({ length: 2_600 }, (_, i) => `m${String(i).padStart(4, '0')}/f.py`);
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    fake = fakeBridge({
      listFolder: async (_root, relPath, max) => {
        if (max > FIRST_SCREEN_ENTRIES) await held;
        return fromProbe(hostWalk(many, relPath, max + 1), max, 'stack', relPath);
      },
    });
    review = createReview();
    app = createApp({ bridge: fake.bridge, review, listLimit: () => 10_000 });
    const opened = app.openFolder();
    await until(() => app.tree.value.length > 0);
    expect([app.tree.value.length, [...app.restDirs.value], app.statusMsg.value]).toEqual([FIRST_SCREEN_ENTRIES, [''], 'Scanning shop…']);
    release();
    await opened;
    expect([app.tree.value.length, app.cutDirs.value.size, app.restDirs.value.size, app.statusMsg.value]).toEqual([
      5_200,
      0,
      0,
      'Opened shop. Could not confidently detect a Glimra stack.',
    ]);
    expect(fake.calls.filter((c) => c[0] === 'listFolder').map((c) => c[3])).toEqual([FIRST_SCREEN_ENTRIES, 10_000]);
  });

  it('keeps the first entries when the whole listing fails, and drops a whole listing that comes after another folder opened', async () => {
    const many = Array.from({ length: 2_600 }, (_, i) => `m${String(i).padStart(4, '0')}/f.py`);
    const other = { root: '/work/other', label: 'other' };
    let picks = 0;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    fake = fakeBridge({
      pickFolder: async () => (picks++ === 0 ? SHOP : other),
      listFolder: async (root, relPath, max) => {
        if (max > FIRST_SCREEN_ENTRIES && root === SHOP.root) {
          await held;
          throw 'the walk was interrupted';
        }
        return fromProbe(hostWalk(root === SHOP.root ? many : ['x.py'], relPath, max + 1), max, 'stack', relPath);
      },
    });
    review = createReview();
    app = createApp({ bridge: fake.bridge, review, listLimit: () => 10_000 });
    const first = app.openFolder();
    await until(() => app.tree.value.length > 0);
    release();
    await first;
    expect([app.tree.value.length, app.statusMsg.value, app.busy.value]).toEqual([FIRST_SCREEN_ENTRIES, 'Open folder failed: the walk was interrupted', '']);

    // Held again: the first folder's whole listing answers after the second folder opened.
    picks = 0;
    let late = () => {};
    const lateHeld = new Promise<void>((resolve) => (late = resolve));
    fake.bridge.listFolder = async (root, relPath, max) => {
      if (max > FIRST_SCREEN_ENTRIES && root === SHOP.root) await lateHeld;
      return fromProbe(hostWalk(root === SHOP.root ? many : ['x.py'], relPath, max + 1), max, 'stack', relPath);
    };
    const again = app.openFolder();
    await until(() => app.statusMsg.value === 'Scanning shop…' && app.tree.value.length === FIRST_SCREEN_ENTRIES);
    expect(app.statusMsg.value).toBe('Scanning shop…');
    await app.openFolder();
    late();
    await again;
    expect([app.rootRef.value?.root, app.tree.value.map((e) => e.path)]).toEqual(['/work/other', ['x.py']]);
  });

  it('leaves a listing under the limit as it was, with nothing unfinished', async () => {
    cutApp(async (_root, relPath, max) => fromProbe(hostWalk(FILES, relPath, 100), max + 100, 'stack', relPath));
    await app.openFolder();
    expect(app.statusMsg.value).toBe('Opened shop. Could not confidently detect a Glimra stack.');
    expect(app.cutDirs.value.size).toBe(0);
  });
});

describe('openFolder', () => {
  it('lists the folder, reads the dependency files present in order and detects the stack', async () => {
    const scanning: string[] = [];
    setup({
      readTree: async () => {
        scanning.push(app.statusMsg.value);
        return SHOP_TREE;
      },
    });
    await app.openFolder();
    expect(scanning).toEqual(['Scanning shop…']);
    expect(fake.calls).toEqual([
      ['pickFolder'],
      ['readTree', '/work/shop', PAGE_MAX_ENTRIES, { unreadableDirs: 0, unnamed: 0 }],
      ['readFile', '/work/shop', 'requirements.txt'],
      ['readFile', '/work/shop', 'pyproject.toml'],
    ]);
    expect(app.rootRef.value).toEqual(SHOP);
    expect(app.tree.value).toEqual(SHOP_TREE);
    expect(review.project.value).toEqual({
      label: 'shop',
      stack: 'python',
      stackLabel: 'glimra-python',
      language: 'python',
      confidence: 1,
      evidence: [
        'layout marker matched',
        'glimra dependency declared',
        'found app.py',
        'found requirements.txt',
        'found pyproject.toml',
      ],
      layoutRoots: [
        { kind: 'routes', path: 'src/routes' },
        { kind: 'orm', path: 'src/orm' },
        { kind: 'migrations', path: 'migrations' },
      ],
    });
    expect(app.statusMsg.value).toBe('Detected glimra-python (100% confident).');
    expect(app.busy.value).toBe('');
  });

  it.each<[string, TreeEntry[], Partial<AppBridge>, string, Partial<ProjectInfo>]>([
    [
      'rounds the confidence',
      [entry('app.py'), entry('requirements.txt'), entry('pyproject.toml')],
      { readFile: async () => 'nothing here' },
      'Detected glimra-python (60% confident).',
      { stack: 'python', confidence: 0.6 },
    ],
    [
      'ignores a failed dependency read',
      SHOP_TREE,
      {
        readFile: async (_r, p) => {
          if (p === 'pyproject.toml') throw 'denied';
          return 'glimra';
        },
      },
      'Detected glimra-python (100% confident).',
      { stack: 'python', confidence: 1 },
    ],
    [
      'reports a folder without a stack',
      [entry('README'), entry('docs', false)],
      {},
      'Opened shop. Could not confidently detect a Glimra stack.',
      { label: 'shop', stack: null, stackLabel: 'unknown', language: 'text', confidence: 0, evidence: [], layoutRoots: [] },
    ],
  ])('%s', async (_n, tree, over, status, project) => {
    setup({ readTree: async () => tree, ...over });
    await app.openFolder();
    expect(app.statusMsg.value).toBe(status);
    expect(review.project.value).toMatchObject(project);
    expect(errors).not.toHaveBeenCalled();
  });

  it('reads the dependency files one at a time', async () => {
    let active = 0;
    let most = 0;
    setup({
      readFile: async () => {
        most = Math.max(most, ++active);
        await settle();
        active -= 1;
        return '';
      },
    });
    await app.openFolder();
    expect(most).toBe(1);
  });

  it.each<[string, boolean, number, string]>([
    ['a desktop folder says nothing more', false, 0, 'Detected glimra-python (100% confident).'],
    ['a desktop folder with an unreadable folder', false, 1, 'Detected glimra-python (100% confident). Skipped 1 folder that could not be read.'],
    ['a browser folder says the browser hides names', true, 0, `Detected glimra-python (100% confident). ${HIDDEN_NAMES}`],
    ['a browser folder with two unreadable folders', true, 2, `Detected glimra-python (100% confident). Skipped 2 folders that could not be read. ${HIDDEN_NAMES}`],
  ])('after opening, %s', async (_name, browser, unreadable, status) => {
    const handle = { kind: 'directory', name: 'shop' } as unknown as DirHandle;
    setup({
      pickFolder: async () => (browser ? { root: handle, label: 'shop' } : SHOP),
      readTree: async (_root, _max, notes) => {
        if (notes) notes.unreadableDirs = unreadable;
        return SHOP_TREE;
      },
    });
    await app.openFolder();
    expect(app.statusMsg.value).toBe(status);
  });

  it('stops silently on a cancelled pick', async () => {
    setup({ pickFolder: async () => null });
    app.loadDemo();
    await app.openFolder();
    expect(fake.ops()).toEqual(['pickFolder']);
    expect(app.rootRef.value).toEqual({ root: '', label: 'demo-glimra-python' });
    expect(app.statusMsg.value).toMatch(/^Loaded demo/);
    expect(app.busy.value).toBe('');
  });

  it('stays quiet when the browser picker is closed, as on a cancelled dialog', async () => {
    setup({ pickFolder: () => Promise.reject(new DOMException('The user aborted a request.', 'AbortError')) });
    await app.openFolder();
    expect([app.statusMsg.value, app.busy.value, app.rootRef.value]).toEqual(['Open a Glimra project folder to begin.', '', null]);
    expect(errors).not.toHaveBeenCalled();
  });

  it('reports a browser without a picker', async () => {
    setup({ pickFolder: () => Promise.reject(new Error('This browser has no folder picker. Use the desktop application.')) });
    await app.openFolder();
    expect(app.statusMsg.value).toBe('Open folder failed: This browser has no folder picker. Use the desktop application.');
    expect(errors).toHaveBeenCalledWith('Open folder failed', expect.any(Error));
  });

  it('shows nothing of the previous project after a failed listing', async () => {
    setup({ readTree: () => Promise.reject('Not a directory (os error 20)') });
    void app.loadDemo();
    await app.openFile('src/orm/user.py');
    review.addComment({ file: 'src/orm/user.py', start: 2 });
    await app.openFolder();
    expect(app.statusMsg.value).toBe('Open folder failed: Not a directory (os error 20)');
    expect(app.rootRef.value).toEqual(SHOP);
    expect([app.tree.value, review.project.value, app.currentPath.value, review.comments.value]).toEqual([[], null, null, []]);
    expect(app.busy.value).toBe('');
  });

  it('starts a review of its own, keeping only expansion, filter and connection state', async () => {
    void app.loadDemo();
    await app.openFile('src/orm/user.py');
    app.selection.value = { start: 2, end: 3 };
    app.toggleDir('src');
    app.treeFilter.value = 'user';
    app.newPlan('plan/x.md');
    app.planDirty.value = false;
    review.addComment({ file: 'a.py', start: 1 });
    review.instructions.value = 'Old.';
    await app.openFolder();
    expect(app.rootRef.value).toEqual(SHOP);
    expect([app.currentPath.value, app.currentLines.value, app.selection.value, [...app.expanded.value], app.treeFilter.value]).toEqual([
      null,
      [],
      null,
      ['src'],
      'user',
    ]);
    expect([app.planPath.value, app.planText.value, app.planDirty.value, app.mcpStatus.value]).toEqual([null, '', false, 'disconnected']);
    expect([review.comments.value, review.instructions.value, review.audit.value]).toEqual([[], '', null]);
  });
});

describe('files, lines and languages', () => {
  it.each<[string, string[]]>([
    ['src/routes/users.py', ['a', 'b', '']],
    ['empty.py', ['']],
    ['README', ['read me']],
  ])('opens %s', async (path, lines) => {
    app.selection.value = { start: 1, end: 1 };
    await openShopFile(path);
    expect(fake.calls).toEqual([['readFile', '/work/shop', path]]);
    expect(app.currentLines.value).toEqual(lines);
    expect(app.selection.value).toBeNull();
    expect(app.statusMsg.value).toBe(`${path} — ${lines.length} lines`);
  });

  it('splits at every kind of line break', async () => {
    setup({}, { 'm.txt': 'a\rb\r\nc\n\nd' });
    await openShopFile('m.txt');
    expect(app.currentLines.value).toEqual(['a', 'b', 'c', '', 'd']);
  });

  it('keeps the open file when a read fails', async () => {
    await openShopFile('README');
    await app.openFile('missing.py');
    expect(app.statusMsg.value).toBe('Open missing.py failed: No such file or directory (os error 2)');
    expect([app.currentPath.value, app.currentLines.value]).toEqual(['README', ['read me']]);
    expect(app.busy.value).toBe('');
  });

  it('does nothing without a folder', async () => {
    await app.openFile('README');
    await app.openPlan('README');
    expect(fake.calls).toEqual([]);
    expect([app.currentPath.value, app.planPath.value, app.statusMsg.value]).toEqual([
      null,
      null,
      'Open a Glimra project folder to begin.',
    ]);
  });

  it('toggles directories with a new set each time', () => {
    const start = app.expanded.value;
    app.toggleDir('src');
    const opened = app.expanded.value;
    app.toggleDir('src');
    expect([...app.expanded.value]).toEqual([]);
    app.toggleDir('src', true);
    app.toggleDir('src', true);
    expect([...app.expanded.value]).toEqual(['src']);
    expect(new Set([start, opened, app.expanded.value]).size).toBe(3);
  });

  it.each<[string, string | null, ProjectInfo['language'] | null, string]>([
    ['no open file', null, 'python', 'text'],
    ['a known extension', 'src/App.TS', 'python', 'typescript'],
    ['an unknown extension in a project', 'Gemfile', 'ruby', 'ruby'],
    ['an unknown extension without a project', 'Gemfile', null, 'text'],
  ])('gives the language for %s', (_n, path, language, expected) => {
    app.currentPath.value = path;
    if (language !== null) review.project.value = { ...(review.project.value as ProjectInfo), label: 'p', language };
    expect(app.currentLanguage()).toBe(expected);
  });

  it.each<[number, number, string]>([
    [1, 1, 'l1'],
    [2, 3, 'l2\nl3'],
    [3, 9, 'l3'],
    [7, 9, ''],
  ])('snippetFor %i to %i', (start, end, text) => {
    app.currentLines.value = ['l1', 'l2', 'l3'];
    expect(app.snippetFor(start, end)).toBe(text);
  });
});

describe('comments and the live handoff', () => {
  beforeEach(async () => {
    setup();
    app.rootRef.value = SHOP;
    review.project.value = { label: 'shop', stack: 'python', stackLabel: 'glimra-python', language: 'python', confidence: 1, evidence: [], layoutRoots: [] };
    await app.openFile('src/routes/users.py');
    fake.calls.length = 0;
  });

  it('adds nothing without a selection', () => {
    expect(app.addCommentForSelection({ body: 'x' })).toBeNull();
    expect(review.comments.value).toEqual([]);
  });

  it('adds nothing without an open file', () => {
    app.currentPath.value = null;
    app.selection.value = { start: 1, end: 1 };
    expect(app.addCommentForSelection({ body: 'x' })).toBeNull();
  });

  it('adds the comment without streaming while the handoff is off', async () => {
    app.selection.value = { start: 1, end: 2 };
    const comment = app.addCommentForSelection({ severity: 'must-fix', body: 'why?', tags: ['perf'] });
    await settle();
    expect(comment).toMatchObject({
      file: 'src/routes/users.py',
      language: 'python',
      range: { start: 1, end: 2 },
      snippet: 'a\nb',
      severity: 'must-fix',
      body: 'why?',
      tags: ['perf'],
      ragContext: [],
      createdAt: null,
    });
    expect(review.comments.value).toEqual([comment]);
    expect(app.selection.value).toEqual({ start: 1, end: 2 });
    expect(fake.calls).toEqual([]);
  });

  it('streams the new comment as one line when the handoff is on', async () => {
    app.liveHandoff.value = true;
    app.selection.value = { start: 2, end: 2 };
    const comment = app.addCommentForSelection({ body: 'b' });
    await settle();
    expect(fake.calls).toEqual([['appendLive', '/work/shop', fake.live[0]]]);
    const record = JSON.parse(fake.live[0]);
    expect(Object.keys(record)).toEqual([
      'type', 'at', 'project', 'id', 'file', 'language', 'range', 'snippet', 'severity', 'body', 'tags', 'ragContext', 'createdAt', 'review',
    ]);
    // The first comment gives the review its id, which every line names last.
    const { context, anchor, originalRange, ...made } = comment ?? ({} as ReviewComment);
    expect(record).toEqual({ type: 'comment', at: T, project: 'shop', ...made, review: app.threads.reviewId.value });
    expect(record.review).toMatch(/^[0-9a-f]{32}$/);
    // The lines around the range stay with the comment, not in the record.
    expect([context, anchor, originalRange]).toEqual([{ above: ['a'], below: [''] }, 'anchored', null]);
    expect(fake.live[0]).toBe(JSON.stringify(record));
  });

  it('leaves the project out of a record when none is set', async () => {
    review.project.value = null;
    app.liveHandoff.value = true;
    await app.streamLive('plan', { file: 'p.md', action: 'saved' });
    expect(fake.live).toEqual([`{"type":"plan","at":"${T}","file":"p.md","action":"saved"}`]);
  });

  it('streams nothing without a folder', async () => {
    app.rootRef.value = null;
    app.liveHandoff.value = true;
    await app.streamLive('plan', { file: 'p.md', action: 'saved' });
    expect(fake.calls).toEqual([]);
  });

  it('says once per run of failures that the handoff failed, and keeps the comment', async () => {
    const outcomes = ['disk full', 'disk full', null, 'gone'];
    setup({ appendLive: () => { const o = outcomes.shift(); return o ? Promise.reject(o) : Promise.resolve(null); } });
    app.rootRef.value = SHOP;
    app.liveHandoff.value = true;
    await app.streamLive('comment', { id: 'c1' });
    expect(warnings).toHaveBeenCalledWith('live stream append failed', 'disk full');
    expect(app.statusMsg.value).toBe('Live handoff failed: disk full');
    app.statusMsg.value = 'Saved p.md';
    await app.streamLive('comment', { id: 'c2' });
    expect(app.statusMsg.value).toBe('Saved p.md');
    await app.streamLive('comment', { id: 'c3' });
    await app.streamLive('comment', { id: 'c4' });
    expect(app.statusMsg.value).toBe('Live handoff failed: gone');
    expect(warnings).toHaveBeenCalledTimes(3);
  });

  it('keeps a comment whose append failed in the review', async () => {
    setup({ appendLive: () => Promise.reject(new Error('No space left on device (os error 28)')) });
    await openShopFile();
    app.liveHandoff.value = true;
    app.selection.value = { start: 1, end: 1 };
    const comment = app.addCommentForSelection({ body: 'kept' });
    await settle();
    expect(review.comments.value).toEqual([comment]);
    expect(app.statusMsg.value).toBe('Live handoff failed: No space left on device (os error 28)');
  });
});

describe('plans', () => {
  it('keeps plan files by directory, name or review folder, sorted by code unit', () => {
    app.tree.value = [
      'plan/a.md', 'Plans/b.MD', 'notes/TODO.md', 'docs/myplan/c.md', '.glimra/review/x.md', 'src/readme.md',
      'deep/x/PLAN/d.md', 'roadmap.md', 'plan/notes.txt', '.Glimra/review/y.md',
    ].map((p) => entry(p)).concat([entry('plans.md', false), entry('plan', false)]);
    expect(app.planFiles().map((e) => e.path)).toEqual([
      '.glimra/review/x.md',
      'Plans/b.MD',
      'deep/x/PLAN/d.md',
      'notes/TODO.md',
      'plan/a.md',
      'roadmap.md',
    ]);
  });

  it.each<[string, string | undefined, string, string]>([
    ['the default path', undefined, 'plan/new-plan.md', '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n'],
    ['an upper-case extension kept in the title', 'docs/Plan.MD', 'docs/Plan.MD', '# Plan.MD\n\n## Goal\n\n## Steps\n\n1. \n'],
    ['a root-level path', 'todo.md', 'todo.md', '# todo\n\n## Goal\n\n## Steps\n\n1. \n'],
  ])('drafts a new plan with %s', (_n, path, planPath, text) => {
    app.newPlan(path);
    expect([app.planPath.value, app.planText.value, app.planDirty.value, app.paneMode.value]).toEqual([planPath, text, true, 'plans']);
    expect(app.statusMsg.value).toBe(`New plan draft: ${planPath} (unsaved)`);
    expect(fake.calls).toEqual([]);
  });

  it('saves a plan of a project labelled shop as one exact live line', async () => {
    await app.openFolder();
    app.liveHandoff.value = true;
    fake.calls.length = 0;
    app.newPlan();
    await app.savePlan();
    await settle();
    expect(fake.live).toEqual([`{"type":"plan","at":"${T}","project":"shop","file":"plan/new-plan.md","action":"saved"}`]);
    expect(fake.calls).toEqual([
      // A plan never read from disk first makes sure it replaces no file.
      ['readFile', '/work/shop', 'plan/new-plan.md'],
      ['writeFile', '/work/shop', 'plan/new-plan.md', '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n'],
      ['appendLive', '/work/shop', fake.live[0]],
    ]);
    expect([app.planDirty.value, app.statusMsg.value, app.busy.value]).toEqual([false, 'Saved plan/new-plan.md', '']);
  });

  it('adds one listing entry for a new plan, and none on saving again', async () => {
    await app.openFolder();
    app.newPlan('plan/deep/new.md');
    await app.savePlan();
    await app.savePlan();
    app.newPlan('top.md');
    await app.savePlan();
    expect(app.tree.value.slice(SHOP_TREE.length)).toEqual([
      { path: 'plan/deep/new.md', name: 'new.md', dir: 'plan/deep', isFile: true },
      { path: 'top.md', name: 'top.md', dir: '', isFile: true },
    ]);
  });

  it('downloads a plan in a browser without listing it, since it is not in the folder', async () => {
    setup({ writeFile: async () => ({ ok: true, mode: 'download' }) });
    await app.openFolder();
    app.newPlan();
    await app.savePlan();
    expect(app.tree.value).toEqual(SHOP_TREE);
    expect(app.statusMsg.value).toBe('Downloaded new-plan.md (browser mode)');
  });

  it('saves without a folder with no root', async () => {
    app.newPlan();
    await app.savePlan();
    expect(fake.calls).toEqual([['writeFile', undefined, 'plan/new-plan.md', expect.any(String)]]);
    expect(app.tree.value).toEqual([entry('plan/new-plan.md')]);
  });

  it('does nothing without a plan', async () => {
    await app.savePlan();
    expect(fake.calls).toEqual([]);
    expect(app.statusMsg.value).toBe('Open a Glimra project folder to begin.');
  });

  it('keeps the plan dirty when the save fails', async () => {
    setup({ writeFile: () => Promise.reject('Refusing to write outside plan folders') });
    app.newPlan();
    await app.savePlan();
    expect([app.planDirty.value, app.busy.value, app.tree.value]).toEqual([true, '', []]);
    expect(app.statusMsg.value).toBe('Save plan failed: Refusing to write outside plan folders');
  });

  it('keeps the plan dirty when it was edited while being written', async () => {
    const write = deferred<null>();
    setup({ writeFile: () => write.promise });
    app.newPlan();
    const saving = app.savePlan();
    app.planText.value += 'typed meanwhile';
    write.resolve(null);
    await saving;
    expect([app.planDirty.value, app.statusMsg.value]).toEqual([true, 'Saved plan/new-plan.md']);
  });

  it('opens a plan from the folder', async () => {
    setup({}, { 'plan/a.md': '# a\n' });
    app.rootRef.value = SHOP;
    await app.openPlan('plan/a.md');
    expect([app.planPath.value, app.planText.value, app.planDirty.value, app.paneMode.value, app.statusMsg.value]).toEqual([
      'plan/a.md',
      '# a\n',
      false,
      'plans',
      'Editing plan: plan/a.md',
    ]);
  });

  it('reports a plan that cannot be read', async () => {
    app.rootRef.value = SHOP;
    await app.openPlan('plan/gone.md');
    expect(app.statusMsg.value).toBe('Open plan plan/gone.md failed: No such file or directory (os error 2)');
    expect([app.planPath.value, app.paneMode.value]).toEqual([null, 'files']);
  });
});

describe('exportBundle', () => {
  it('refuses without comments and writes nothing', async () => {
    await app.exportBundle();
    expect(app.statusMsg.value).toBe('No comments yet — add at least one before exporting.');
    expect(fake.calls).toEqual([]);
  });

  it.each<[string, Partial<AppBridge>, string]>([
    ['into the project', {}, 'Wrote review.md (root) + .glimra/review/review.json into the project.'],
    [
      'as downloads',
      { writeBundle: async () => ({ written: 2, mode: 'download' }) },
      'Downloaded review.json + review.md (browser mode).',
    ],
  ])('writes both files with one time %s', async (_n, over, status) => {
    setup(over);
    app.rootRef.value = SHOP;
    review.addComment({ file: 'a.py', start: 1, body: 'x' });
    await app.exportBundle();
    expect(fake.calls).toEqual([['writeBundle', '/work/shop', review.toBundle(T, app.threads.exported())]]);
    const files = fake.calls[0][2] as Record<string, string>;
    expect(Object.keys(files)).toEqual(['review.md', '.glimra/review/review.json']);
    expect(files['review.md']).toContain(`on ${T}.`);
    expect(JSON.parse(files['.glimra/review/review.json']).generatedAt).toBe(T);
    expect([app.statusMsg.value, app.busy.value]).toEqual([status, '']);
  });

  it('in a browser downloads review.md, then review.json from a click of its own', async () => {
    fake = fakeBridge({ writeBundle: async (_root, files) => ({ written: Object.keys(files).length, mode: 'download' }) });
    app = createApp({ bridge: fake.bridge, review, now: () => new Date(T), browser: true });
    app.rootRef.value = SHOP;
    review.addComment({ file: 'a.py', start: 1, body: 'x' });
    await app.exportBundle();
    const bundle = review.toBundle(T, app.threads.exported());
    expect(fake.calls).toEqual([['writeBundle', '/work/shop', { 'review.md': bundle['review.md'] }]]);
    expect(app.statusMsg.value).toBe(
      'Downloaded review.md (browser mode). The browser may ask to allow several downloads, so review.json comes from its own click:',
    );
    const retry = app.retryDownload.value;
    expect([retry?.label, retry?.status]).toEqual(['Download review.json', app.statusMsg.value]);
    await retry?.run();
    expect(fake.calls[1]).toEqual(['writeBundle', '/work/shop', { '.glimra/review/review.json': bundle['.glimra/review/review.json'] }]);
    expect(app.statusMsg.value).toBe('Downloaded review.json (browser mode).');
  });

  it('offers nothing again after writing into the project', async () => {
    app.rootRef.value = SHOP;
    review.addComment({ file: 'a.py', start: 1, body: 'x' });
    await app.exportBundle();
    expect(app.retryDownload.value).toBeNull();
  });

  it('reports a failed write', async () => {
    setup({ writeBundle: () => Promise.reject(new Error('No space left on device (os error 28)')) });
    review.addComment({ file: 'a.py', start: 1 });
    await app.exportBundle();
    expect(fake.calls).toEqual([['writeBundle', undefined, expect.any(Object)]]);
    expect(app.statusMsg.value).toBe('Export failed: No space left on device (os error 28)');
  });
});

describe('dev-server audit', () => {
  let dev: DevServer;

  beforeAll(async () => {
    dev = await startDevServer();
  });
  afterAll(() => dev.close());
  beforeEach(() => {
    dev.reset();
    app.mcpUrl.value = `${dev.url}/`;
  });

  it('connects and reports the server and the number of read tools', async () => {
    const statuses: string[] = [];
    const stop = effect(() => statuses.push(app.mcpStatus.value));
    const connection = await app.connectMcp();
    stop();
    expect(statuses).toEqual(['disconnected', 'connecting', 'connected']);
    expect(connection).toEqual({ serverInfo: DEFAULT_SERVER_INFO, tools: expect.any(Array) });
    expect(app.statusMsg.value).toBe('MCP connected: glimra-dev (fake) (6 read tools).');
    expect(dev.requests.map((r) => r.path)).toEqual(['/__dev/mcp', '/__dev/mcp', '/__dev/mcp']);
  });

  it('names the server Glimra Dev Tools when it gives no name', async () => {
    dev.configure({ serverInfo: null, tools: ['project_overview', 'file_write', 'route_list'] });
    await app.connectMcp();
    expect(app.statusMsg.value).toBe('MCP connected: Glimra Dev Tools (2 read tools).');
  });

  it('refuses to audit or search before a connection', async () => {
    review.audit.value = null;
    await expect(app.runAudit()).resolves.toBeNull();
    expect(app.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
    app.statusMsg.value = 'unchanged';
    await expect(app.mcpSearch('users')).resolves.toBeNull();
    expect([app.statusMsg.value, review.audit.value, dev.requests]).toEqual(['unchanged', null, []]);
  });

  it('leaves "error" after a failed connect, and the audit then refuses', async () => {
    dev.configure({ answers: { initialize: { status: 500, body: 'E'.repeat(300) } } });
    await expect(app.connectMcp()).resolves.toBeNull();
    expect(app.mcpStatus.value).toBe('error');
    expect(app.statusMsg.value).toBe(`MCP connect failed: MCP initialize -> HTTP 500: ${'E'.repeat(200)}`);
    expect(errors).toHaveBeenCalledWith('MCP connect failed', expect.any(Error));
    const earlier = { serverInfo: null, overview: 'old', routes: null, orm: null, migrations: null };
    review.audit.value = earlier;
    await app.runAudit();
    expect(app.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
    expect(review.audit.value).toBe(earlier);
  });

  it('takes a partial snapshot, a failed call giving null, and says which tool failed', async () => {
    await app.connectMcp();
    dev.configure({ answers: { 'tools/call:route_list': { isError: true, content: [] } } });
    review.audit.value = { serverInfo: 1, overview: 1, routes: 1, orm: 1, migrations: 1 };
    const snapshot = await app.runAudit();
    expect(snapshot).toEqual({
      serverInfo: DEFAULT_SERVER_INFO,
      overview: expect.objectContaining({ name: 'shop' }),
      routes: null,
      orm: [expect.objectContaining({ model: 'User' })],
      migrations: { pending: ['002_add_email_index', '003_sessions'], applied: 5 },
    });
    expect(Object.keys(snapshot ?? {})).toEqual(['serverInfo', 'overview', 'routes', 'orm', 'migrations']);
    expect(review.audit.value).toBe(snapshot);
    expect(app.statusMsg.value).toBe('Partial audit captured into the review bundle. Failed: route_list: tool reported an error');
    expect(dev.toolCalls.map((c) => c.name).sort()).toEqual(['migration_status', 'orm_describe', 'project_overview', 'route_list']);
    dev.reset();
    app.mcpUrl.value = `${dev.url}/`;
    await app.connectMcp();
    await app.runAudit();
    expect(app.statusMsg.value).toBe('Audit snapshot captured into the review bundle.');
  });

  it('names every failed tool and keeps the earlier snapshot when all calls fail', async () => {
    await app.connectMcp();
    dev.configure({
      answers: {
        'tools/call': { status: 503, body: 'down' },
        'tools/call:orm_describe': { error: { code: -32000, message: 'no database' } },
      },
    });
    const earlier = { serverInfo: null, overview: 'old', routes: null, orm: null, migrations: null };
    review.audit.value = earlier;
    await expect(app.runAudit()).resolves.toBeNull();
    expect(app.statusMsg.value).toBe(
      'Audit failed: project_overview: HTTP 503; route_list: HTTP 503; orm_describe: no database; migration_status: HTTP 503',
    );
    expect(review.audit.value).toBe(earlier);
  });

  describe('answers of a connection that is no longer current', () => {
    let other: DevServer;
    beforeAll(async () => {
      other = await startDevServer({ serverInfo: { name: 'B', version: '1' }, sessions: true });
    });
    afterAll(() => other.close());
    beforeEach(() => other.reset());

    /** Holds every tools/call of `dev` until released. */
    function holdCalls() {
      const gate = deferred<void>();
      const http = async (req: HttpRequest): Promise<HttpResult> => {
        if (req.url.startsWith(dev.url) && req.body?.includes('"tools/call"')) await gate.promise;
        return fetchHttp(req);
      };
      setup({ httpRequest: http });
      return gate;
    }

    it('are dropped after a connect to another server', async () => {
      const gate = holdCalls();
      app.mcpUrl.value = dev.url;
      await app.connectMcp();
      const audit = app.runAudit();
      const search = app.mcpSearch('users');
      app.mcpUrl.value = other.url;
      await app.connectMcp();
      expect(app.statusMsg.value).toBe('MCP connected: B (6 read tools).');
      gate.resolve();
      await expect(audit).resolves.toBeNull();
      await expect(search).resolves.toBeNull();
      expect([review.audit.value, app.statusMsg.value, app.mcpStatus.value]).toEqual([
        null,
        'MCP connected: B (6 read tools).',
        'connected',
      ]);
    });

    it('are dropped once the URL field is edited, which also ends the session', async () => {
      const gate = holdCalls();
      app.mcpUrl.value = other.url;
      await app.connectMcp();
      expect(other.sessions.size).toBe(1);
      app.mcpUrl.value = dev.url;
      await app.connectMcp();
      expect(other.requests.at(-1)?.method).toBe('DELETE');
      expect(other.sessions.size).toBe(0);
      const audit = app.runAudit();
      app.mcpUrl.value = `${dev.url}/x`;
      expect(app.mcpStatus.value).toBe('disconnected');
      gate.resolve();
      await expect(audit).resolves.toBeNull();
      expect(review.audit.value).toBeNull();
      await app.runAudit();
      expect(app.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
      // Back to the same URL, trailing slash aside, is still the same connection.
      app.mcpUrl.value = other.url;
      await app.connectMcp();
      app.mcpUrl.value = `${other.url}/`;
      expect(app.mcpStatus.value).toBe('connected');
    });
  });

  it('searches the code index once connected, and reports a failed search', async () => {
    await app.connectMcp();
    await expect(app.mcpSearch('select(')).resolves.toMatchObject({ query: 'select(', limit: 20 });
    dev.configure({ answers: { 'tools/call:index_search': { isError: true, content: [{ type: 'text', text: 'no index' }] } } });
    const busy = app.busy.value;
    await expect(app.mcpSearch('x')).resolves.toBeNull();
    expect([app.statusMsg.value, app.mcpStatus.value, busy]).toEqual(['index_search failed: no index', 'connected', '']);
  });

  it('lets only the latest connect set the connection state', async () => {
    const slow = deferred<void>();
    const http = async (req: HttpRequest): Promise<HttpResult> => {
      if (req.url.startsWith(dev.url)) await slow.promise;
      return fetchHttp(req);
    };
    setup({ httpRequest: http });
    app.mcpUrl.value = dev.url;
    const first = app.connectMcp();
    app.mcpUrl.value = 'http://127.0.0.1:9/';
    const second = app.connectMcp();
    await expect(second).resolves.toBeNull();
    expect(app.mcpStatus.value).toBe('error');
    slow.resolve();
    await expect(first).resolves.toBeNull();
    expect(app.mcpStatus.value).toBe('error');
    expect(app.statusMsg.value).toMatch(/^MCP connect failed: /);
  });
});

describe('grounding against the knowledge service', () => {
  let rag: RagService;

  beforeAll(async () => {
    rag = await startRagService();
  });
  afterAll(() => rag.close());
  beforeEach(() => {
    rag.reset();
    app.ragUrl.value = rag.url;
  });

  it('keeps one shared client until the URL changes', () => {
    const client = app.ragClient();
    expect(client.base).toBe(rag.url);
    expect(app.ragClient()).toBe(client);
    app.ragUrl.value = `${rag.url}//`;
    expect(app.ragClient()).toBe(client);
    app.ragUrl.value = 'http://127.0.0.1:1';
    expect(app.ragClient()).not.toBe(client);
  });

  it('attaches the hits to the comment, asking in the project language', async () => {
    app.loadDemo();
    const comment = review.addComment({ file: 'a.py', start: 1 });
    const hits = await app.groundComment(comment.id, 'unbounded select');
    expect(rag.requests.map((r) => r.body)).toEqual(['{"query":"unbounded select","k":5,"language":"python"}']);
    expect(hits).toHaveLength(5);
    expect(review.comments.value[0].ragContext).toEqual(hits);
    expect([app.statusMsg.value, app.busy.value]).toEqual(['Attached 5 grounded snippet(s).', '']);
  });

  it('leaves the language out without a project', async () => {
    const comment = review.addComment({ file: 'a.py', start: 1 });
    rag.configure({ hits: [] });
    await expect(app.groundComment(comment.id, 'q')).resolves.toEqual([]);
    expect(rag.requests.map((r) => r.body)).toEqual(['{"query":"q","k":5}']);
    expect(app.statusMsg.value).toBe('Attached 0 grounded snippet(s).');
  });

  it('reports a failed search and leaves the comment unchanged', async () => {
    const comment = review.addComment({ file: 'a.py', start: 1 });
    review.attachRag(comment.id, [{ text: 'kept', source: '', score: null, language: '' }]);
    rag.configure({ answers: { '/v1/search': { status: 500, body: 'boom' } } });
    await expect(app.groundComment(comment.id, 'q')).resolves.toEqual([]);
    expect(app.statusMsg.value).toBe('RAG search failed: RAG /v1/search -> HTTP 500: boom');
    expect(review.comments.value[0].ragContext).toEqual([{ text: 'kept', source: '', score: null, language: '' }]);
  });

  it.each<[string, { json: unknown } | { body: string; contentType: string }, string]>([
    ['an error answer', { json: { error: 'index not loaded' } }, 'RAG search failed: RAG /v1/search error: index not loaded'],
    ['an HTML error page', { body: '<h1>502</h1>', contentType: 'text/html' }, 'RAG search failed: RAG /v1/search -> the answer is not JSON: <h1>502</h1>'],
  ])('reports %s as a failure and keeps the earlier snippets', async (_n, answer, message) => {
    const comment = review.addComment({ file: 'a.py', start: 1 });
    const kept = [{ text: 'kept', source: '', score: null, language: '' }];
    review.attachRag(comment.id, kept);
    rag.configure({ answers: { '/v1/search': answer } });
    await expect(app.groundComment(comment.id, 'q')).resolves.toEqual([]);
    expect([app.statusMsg.value, review.comments.value[0].ragContext]).toEqual([message, kept]);
  });

  it.each(['succeeds', 'fails'])('keeps the newest grounding when an older one %s after it', async (older) => {
    const gate = deferred<void>();
    const http = async (req: HttpRequest): Promise<HttpResult> => {
      if (req.body?.includes('"older"')) {
        await gate.promise;
        if (older === 'fails') return { status: 500, body: 'late failure' };
      }
      return fetchHttp(req);
    };
    setup({ httpRequest: http });
    app.ragUrl.value = rag.url;
    const comment = review.addComment({ file: 'a.py', start: 1 });
    const first = app.groundComment(comment.id, 'older');
    rag.configure({ hits: ['newest'] });
    await expect(app.groundComment(comment.id, 'newer')).resolves.toHaveLength(1);
    gate.resolve();
    await expect(first).resolves.toEqual([]);
    expect(review.comments.value[0].ragContext.map((h) => h.text)).toEqual(['newest']);
    expect(app.statusMsg.value).toBe('Attached 1 grounded snippet(s).');
  });
});

describe('busy', () => {
  const never = new Promise<never>(() => {});
  const fail = () => Promise.reject('failed');

  type Case = [string, Partial<AppBridge>, (a: AppModule) => Promise<unknown>, string];
  it.each<Case>([
    ['openFolder', {}, (a) => a.openFolder(), 'Opening folder…'],
    ['openFolder cancelled', { pickFolder: async () => null }, (a) => a.openFolder(), 'Opening folder…'],
    ['openFolder failing', { readTree: fail }, (a) => a.openFolder(), 'Opening folder…'],
    ['openFile', {}, (a) => a.openFile('README'), 'Opening README…'],
    ['openFile failing', {}, (a) => a.openFile('nope'), 'Opening nope…'],
    ['openPlan', {}, (a) => a.openPlan('README'), 'Opening README…'],
    ['openPlan failing', { readFile: fail }, (a) => a.openPlan('README'), 'Opening README…'],
    ['savePlan', {}, (a) => (a.newPlan(), a.savePlan()), 'Saving plan…'],
    ['savePlan failing', { writeFile: fail }, (a) => (a.newPlan(), a.savePlan()), 'Saving plan…'],
    ['exportBundle', {}, (a) => (a.review.addComment({ file: 'f', start: 1 }), a.exportBundle()), 'Writing review bundle…'],
    ['exportBundle failing', { writeBundle: fail }, (a) => (a.review.addComment({ file: 'f', start: 1 }), a.exportBundle()), 'Writing review bundle…'],
    ['connectMcp failing', { httpRequest: fail }, (a) => a.connectMcp(), 'Connecting to /__dev/mcp…'],
    ['groundComment failing', { httpRequest: fail }, (a) => a.groundComment('c', 'q'), 'Grounding against Glimra RAG…'],
  ])('is set while %s runs and cleared after', async (_n, over, act, text) => {
    setup(over);
    app.rootRef.value = SHOP;
    const seen: string[] = [];
    const stop = effect(() => seen.push(app.busy.value));
    await act(app);
    stop();
    expect(seen).toEqual(['', text, '']);
  });

  it('keeps saying what is still pending when another action ends meanwhile', async () => {
    setup({ readFile: (_r, p) => (p === 'slow' ? never : Promise.resolve('x')) });
    app.rootRef.value = SHOP;
    void app.openFile('slow');
    expect(app.busy.value).toBe('Opening slow…');
    await app.openFile('fast');
    expect(app.busy.value).toBe('Opening slow…');
  });
});
