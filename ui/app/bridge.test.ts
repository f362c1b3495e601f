// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBridge, folderLabel, IGNORED_DIRS, isIgnoredDir, type Bridge } from './bridge';
import type { DirHandle, FileHandle, TreeEntry } from './types';

// ---- desktop mode: a host that records every invocation ----

interface Call {
  command: string;
  args: unknown[];
}

function recordingHost(answer: (command: string) => Promise<unknown>) {
  const calls: Call[] = [];
  const host = {
    core: {
      invoke: (command: string, ...args: unknown[]) => {
        calls.push({ command, args });
        return answer(command);
      },
    },
  };
  return { calls, host };
}

describe('bridge in desktop mode', () => {
  const answer = { some: 'host answer' };
  let calls: Call[];
  let bridge: Bridge;

  beforeEach(() => {
    const rec = recordingHost(() => Promise.resolve(answer));
    calls = rec.calls;
    bridge = createBridge(rec.host);
  });

  it('is desktop', () => {
    expect(bridge.isDesktop).toBe(true);
  });

  // Entries as plain objects, their name and folder read off the path included.
  const plain = (entries: readonly TreeEntry[]) => entries.map(({ path, name, dir, isFile }) => ({ path, name, dir, isFile }));

  it('lists a folder with one entry more than its limit, to tell a cut listing and where', async () => {
    const listed = [
      { path: 'a/b/1', name: '1', dir: 'a/b', isFile: true },
      { path: 'a/b/c', name: 'c', dir: 'a/b', isFile: false },
      { path: 'a/b/c/2', name: '2', dir: 'a/b/c', isFile: true },
    ];
    // The host sends the paths alone, a folder's ending in "/".
    const rec = recordingHost(() => Promise.resolve(['a/b/1', 'a/b/c/', 'a/b/c/2']));
    const host = createBridge(rec.host);
    const cut = await host.listFolder('/p', 'a/b', 2);
    expect({ ...cut, entries: plain(cut.entries) }).toEqual({ entries: listed.slice(0, 2), cut: ['a/b/c'], rest: [] });
    const whole = await host.listFolder('/p', '', 3);
    expect({ ...whole, entries: plain(whole.entries) }).toEqual({ entries: listed, cut: [], rest: [] });
    // The folder's own entries fill the listing: what follows its last name can be asked for.
    const filled = await host.listFolder('/p', 'a/b', 1, undefined, '0');
    expect({ ...filled, entries: plain(filled.entries) }).toEqual({ entries: listed.slice(0, 1), cut: ['a/b'], rest: ['a/b'] });
    expect(rec.calls.map((c) => c.args[0])).toEqual([
      { root: '/p', maxEntries: 3, pathsOnly: true, relPath: 'a/b' },
      { root: '/p', maxEntries: 4, pathsOnly: true },
      { root: '/p', maxEntries: 2, pathsOnly: true, relPath: 'a/b', after: '0' },
    ]);
  });

  it.each<[string, number | undefined, Record<string, unknown>]>([
    ['with the default limit', undefined, { root: '/p', maxEntries: 8000, pathsOnly: true }],
    ['with a limit', 5, { root: '/p', maxEntries: 5, pathsOnly: true }],
  ])('readTree %s asks for paths alone and makes entries of them', async (_n, limit, args) => {
    const rec = recordingHost(() => Promise.resolve(['top.md', 'src/', 'src/a b/', 'src/a b/c.ts']));
    expect(plain(await createBridge(rec.host).readTree('/p', limit))).toEqual([
      { path: 'top.md', name: 'top.md', dir: '', isFile: true },
      { path: 'src', name: 'src', dir: '', isFile: false },
      { path: 'src/a b', name: 'a b', dir: 'src', isFile: false },
      { path: 'src/a b/c.ts', name: 'c.ts', dir: 'src/a b', isFile: true },
    ]);
    expect(rec.calls.map((c) => c.args[0])).toStrictEqual([args]);
  });

  const files = { 'review.md': '# r\n', '.glimra/review/review.json': '{}' };
  it.each<[string, (b: Bridge) => Promise<unknown>, string, Record<string, unknown>]>([
    ['readFile', (b) => b.readFile('/p', 'src/a.py'), 'read_file', { root: '/p', relPath: 'src/a.py' }],
    ['writeBundle', (b) => b.writeBundle('/p', files), 'write_bundle', { root: '/p', files }],
    ['appendLive', (b) => b.appendLive('/p', '{"type":"plan"}'), 'append_live', { root: '/p', line: '{"type":"plan"}' }],
    [
      'writeFile',
      (b) => b.writeFile('/p', 'plan/x.md', '# x'),
      'write_file',
      { root: '/p', relPath: 'plan/x.md', contents: '# x' },
    ],
    [
      'httpRequest with defaults',
      (b) => b.httpRequest({ url: 'http://h/x' }),
      'http_request',
      { method: 'POST', url: 'http://h/x', body: null, headers: {} },
    ],
    [
      'httpRequest with everything given',
      (b) => b.httpRequest({ method: 'GET', url: 'http://h/y', body: 'b', headers: { A: '1' } }),
      'http_request',
      { method: 'GET', url: 'http://h/y', body: 'b', headers: { A: '1' } },
    ],
    [
      'httpRequest waiting for a JSON-RPC response',
      (b) => b.httpRequest({ url: 'http://h/z', body: '{}', untilJsonRpcId: 4 }),
      'http_request',
      { method: 'POST', url: 'http://h/z', body: '{}', headers: {}, untilJsonRpcId: 4 },
    ],
  ])('%s invokes its command with exactly its keys and passes the answer through', async (_n, run, command, args) => {
    await expect(run(bridge)).resolves.toBe(answer);
    expect(calls).toHaveLength(1);
    expect(calls[0]?.command).toBe(command);
    expect(calls[0]?.args).toHaveLength(1);
    expect(calls[0]?.args[0]).toStrictEqual(args);
    expect(Object.keys(calls[0]?.args[0] as object)).toEqual(Object.keys(args));
  });

  it('watchFolder asks the host to watch the root; the browser has nothing to watch with', async () => {
    await expect(bridge.watchFolder('/p')).resolves.toBeUndefined();
    expect(calls).toEqual([{ command: 'watch_folder', args: [{ root: '/p' }] }]);
    await expect(createBridge(undefined).watchFolder('/p')).resolves.toBeUndefined();
  });

  it('searchText with host events takes the lines in pages, in page order, and cancels on abort', async () => {
    const listeners = new Set<(type: string, payload: unknown) => void>();
    const send = (payload: unknown) => listeners.forEach((l) => l('search-page', payload));
    const calls: [string, Record<string, unknown>][] = [];
    const host = {
      core: {
        invoke: async (command: string, args: Record<string, unknown>) => {
          calls.push([command, args]);
          if (command !== 'search_text') return null;
          const search = args.pages as number;
          // Pages out of order, and one of an older search.
          send({ search, seq: 1, files: [{ path: 'b.py', lines: [3, 1, 3, 'foo'] }] });
          send({ search: search - 1, seq: 0, files: [{ path: 'old.py', lines: [1, 1, 3, 'foo'] }] });
          send({ search, seq: 0, files: [{ path: 'a.py', lines: [1, 1, 3, 'foo', 4, 2, 3, ' foo'] }] });
          return { pages: 2, capped: false };
        },
      },
      events: {
        subscribe(listener: (type: string, payload: unknown) => void) {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
      },
    };
    const seen: string[][] = [];
    const answer = await createBridge(host).searchText('/p', 'foo', { caseSensitive: false, regex: false }, undefined, (ms) =>
      seen.push(ms.map((m) => `${m.path}:${m.line}`)),
    );
    expect(seen).toEqual([['a.py:1', 'a.py:4'], ['b.py:3']]);
    expect(answer.results.map((m) => `${m.path}:${m.line}`)).toEqual(['a.py:1', 'a.py:4', 'b.py:3']);
    expect(calls[0][1]).toMatchObject({ root: '/p', query: 'foo', maxResults: null, pages: expect.any(Number) });
    expect(listeners.size).toBe(0);

    const controller = new AbortController();
    const running = createBridge(host).searchText('/p', 'foo', { caseSensitive: false, regex: false }, controller.signal);
    controller.abort();
    await expect(running).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls.at(-1)).toEqual(['cancel_search', { pages: calls.at(-2)?.[1].pages }]);
  });

  it('searchText sends its keys and turns the grouped answer into one match per line', async () => {
    const wire = {
      files: [
        { path: 'a.py', lines: [2, 5, 3, 'x = foo', 9, 1, 3, 'foo'] },
        { path: 'b/c.py', lines: [1, 1, 0, ''] },
      ],
      capped: true,
    };
    const rec = recordingHost(() => Promise.resolve(wire));
    const answer = await createBridge(rec.host).searchText('/p', 'foo', { caseSensitive: true, regex: false });
    expect(rec.calls[0]?.command).toBe('search_text');
    expect(Object.entries(rec.calls[0]?.args[0] as object)).toEqual([
      ['root', '/p'],
      ['query', 'foo'],
      ['caseSensitive', true],
      ['regex', false],
      ['maxResults', null],
    ]);
    expect(answer).toEqual({
      results: [
        { path: 'a.py', line: 2, column: 5, length: 3, text: 'x = foo' },
        { path: 'a.py', line: 9, column: 1, length: 3, text: 'foo' },
        { path: 'b/c.py', line: 1, column: 1, length: 0, text: '' },
      ],
      capped: true,
    });
  });

  it.each([
    ['/home/u/shop', 'shop'],
    ['D:\\work\\shop', 'shop'],
    ['D:\\work/mixed', 'mixed'],
    ['C:\\', 'C:\\'],
    ['/', '/'],
    ['/home/u/shop/', '/home/u/shop/'],
  ])('pickFolder of %s is labelled %s', async (path, label) => {
    const rec = recordingHost(() => Promise.resolve(path));
    const folder = await createBridge(rec.host).pickFolder();
    expect(folder).toEqual({ root: path, label });
    expect(rec.calls).toEqual([{ command: 'pick_folder', args: [] }]);
    expect(folderLabel(path)).toBe(label);
  });

  it.each([null, ''])('a cancelled dialog (%j) resolves to null', async (reply) => {
    const rec = recordingHost(() => Promise.resolve(reply));
    await expect(createBridge(rec.host).pickFolder()).resolves.toBeNull();
  });

  it.each<[string, (b: Bridge) => Promise<unknown>]>([
    ['pickFolder', (b) => b.pickFolder()],
    ['readTree', (b) => b.readTree('/p')],
    ['readFile', (b) => b.readFile('/p', 'x')],
    ['writeBundle', (b) => b.writeBundle('', {})],
    ['appendLive', (b) => b.appendLive('', 'l')],
    ['writeFile', (b) => b.writeFile('/p', 'x.txt', '')],
    ['httpRequest', (b) => b.httpRequest({ url: 'http://h' })],
  ])('%s passes the host error string through unchanged', async (_n, run) => {
    const rec = recordingHost(() => Promise.reject('no project root open'));
    await expect(run(createBridge(rec.host))).rejects.toBe('no project root open');
  });

  it('hostInvoke hands back the host promise itself', () => {
    const promise = Promise.resolve(1);
    const rec = recordingHost(() => promise);
    const b = createBridge(rec.host);
    expect(b.hostInvoke('read_tree', { root: 'r' })).toBe(promise);
    expect(b.hostInvoke('pick_folder')).toBe(promise);
    expect(rec.calls).toEqual([
      { command: 'read_tree', args: [{ root: 'r' }] },
      { command: 'pick_folder', args: [] },
    ]);
  });
});

describe('mode fixed at load from window.__HOST__', () => {
  type HostWindow = { __HOST__?: unknown };
  afterEach(() => {
    delete (window as HostWindow).__HOST__;
    vi.resetModules();
  });

  it.each<[unknown, boolean]>([
    [undefined, false],
    [0, false],
    ['', false],
    [{ core: { invoke: () => Promise.resolve(null) } }, true],
  ])('__HOST__ %j gives isDesktop %s', async (host, desktop) => {
    (window as HostWindow).__HOST__ = host;
    vi.resetModules();
    const mod = await import('./bridge');
    expect(mod.isDesktop).toBe(desktop);
    // A host that appears later does not change the mode.
    (window as HostWindow).__HOST__ = { core: { invoke: () => Promise.resolve('late') } };
    expect(mod.isDesktop).toBe(desktop);
  });

  it('the exported operations use the host seen at load', async () => {
    const rec = recordingHost(() => Promise.resolve('text'));
    (window as HostWindow).__HOST__ = rec.host;
    vi.resetModules();
    const { readFile } = await import('./bridge');
    await expect(readFile('/p', 'a.py')).resolves.toBe('text');
    expect(rec.calls).toEqual([{ command: 'read_file', args: [{ root: '/p', relPath: 'a.py' }] }]);
  });
});

// ---- browser mode: an in-memory directory-handle tree ----

type FakeNode = { name: string; text: string } | { name: string; children: FakeNode[] };
const file = (name: string, text = ''): FakeNode => ({ name, text });
const dir = (name: string, ...children: FakeNode[]): FakeNode => ({ name, children });

function notFound(name: string): DOMException {
  return new DOMException(`${name} was not found`, 'NotFoundError');
}

function fileHandle(name: string, text: string): FileHandle {
  return { kind: 'file', name, getFile: async () => ({ text: async () => text }) };
}

function dirHandle(name: string, children: FakeNode[]): DirHandle {
  const find = (n: string) => children.find((c) => c.name === n);
  return {
    kind: 'directory',
    name,
    values: async function* () {
      for (const c of children) yield 'text' in c ? fileHandle(c.name, c.text) : dirHandle(c.name, c.children);
    },
    getDirectoryHandle: async (n) => {
      const c = find(n);
      if (!c || 'text' in c) throw notFound(n);
      return dirHandle(c.name, c.children);
    },
    getFileHandle: async (n) => {
      const c = find(n);
      if (!c || !('text' in c)) throw notFound(n);
      return fileHandle(c.name, c.text);
    },
  };
}

const root = (...children: FakeNode[]) => dirHandle('shop', children);

/** A folder the browser may not read: Chromium fails its listing with this error. */
function lockedDir(name: string): DirHandle {
  return {
    ...dirHandle(name, []),
    values: async function* () {
      yield* [];
      throw new DOMException('An attempt was made to write to a file or directory which could not be modified.', 'NoModificationAllowedError');
    },
  };
}
const entry = (path: string, isFile: boolean): TreeEntry => {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
};

describe('isIgnoredDir', () => {
  it.each(IGNORED_DIRS.map((n) => [n]))('%s is ignored', (name) => {
    expect(isIgnoredDir(name)).toBe(true);
  });
  it.each([
    ['.github', true],
    ['.glimra-x', true],
    ['.glimra', false],
    ['Build', false],
    ['NODE_MODULES', false],
    ['src', false],
  ])('%s -> %s', (name, ignored) => {
    expect(isIgnoredDir(name)).toBe(ignored);
  });
  it('lists the 17 names', () => {
    expect(IGNORED_DIRS).toHaveLength(17);
  });
});

describe('bridge in browser mode', () => {
  const bridge = createBridge(undefined);

  it('is not desktop, and hostInvoke has no host to call', async () => {
    expect(bridge.isDesktop).toBe(false);
    await expect(bridge.hostInvoke('read_tree', {})).rejects.toThrow(Error);
  });

  describe('readTree walker', () => {
    it('walks depth-first pre-order, skipping ignored directories but never files', async () => {
      const tree = root(
        file('README.md'),
        dir('src', file('a.ts'), dir('lib', file('b.ts')), file('c.ts')),
        file('.env'),
        dir('.glimra', dir('review', file('live.jsonl'))),
        dir('.glimra-review', file('old.json')),
        dir('.github', file('ci.yml')),
        dir('node_modules', file('x.js')),
        dir('Build', file('out.txt')),
        file('.gitignore'),
        file('env'),
        file('node_modules'),
      );
      const listing = await bridge.readTree(tree);
      expect(listing).toStrictEqual([
        entry('README.md', true),
        entry('src', false),
        entry('src/a.ts', true),
        entry('src/lib', false),
        entry('src/lib/b.ts', true),
        entry('src/c.ts', true),
        entry('.env', true),
        entry('.glimra', false),
        entry('.glimra/review', false),
        entry('.glimra/review/live.jsonl', true),
        entry('Build', false),
        entry('Build/out.txt', true),
        entry('.gitignore', true),
        entry('env', true),
        entry('node_modules', true),
      ]);
      expect(Object.keys(listing[0] ?? {})).toEqual(['path', 'name', 'dir', 'isFile']);
    });

    const fiveFiles = root(dir('a', file('1'), file('2'), file('3'), file('4'), file('5')), file('z'));
    it.each([
      [0, []],
      [1, ['a']],
      [3, ['a', 'a/1', 'a/2']],
      [6, ['a', 'a/1', 'a/2', 'a/3', 'a/4', 'a/5']],
      [100, ['a', 'a/1', 'a/2', 'a/3', 'a/4', 'a/5', 'z']],
    ])('stops silently at maxEntries %i', async (max, paths) => {
      const listing = await bridge.readTree(fiveFiles, max);
      expect(listing.map((e) => e.path)).toEqual(paths);
    });

    it('lists a folder below the root on its own, saying which folders its limit left unfinished', async () => {
      const tree = root(dir('a', dir('b', file('1'), dir('c', file('2'), file('3')), file('4'))), file('z'));
      expect(await bridge.listFolder(tree, '', 3)).toEqual({
        entries: [entry('a', false), entry('a/b', false), entry('a/b/1', true)],
        cut: ['a/b', 'a', ''],
        rest: [],
      });
      expect(await bridge.listFolder(tree, 'a/b', 10)).toEqual({
        entries: [entry('a/b/1', true), entry('a/b/c', false), entry('a/b/c/2', true), entry('a/b/c/3', true), entry('a/b/4', true)],
        cut: [],
        rest: [],
      });
      expect((await bridge.listFolder(tree, 'a/b', 3)).cut).toEqual(['a/b/c', 'a/b']);
    });

    it('defaults to 8000 entries', async () => {
      const many = root(...Array.from({ length: 8001 }, (_, i) => file(`f${i}`)));
      const listing = await bridge.readTree(many);
      expect(listing).toHaveLength(8000);
      expect(listing[7999]?.path).toBe('f7999');
    });

    it('lists a folder it cannot read without contents, counts it, and leaves out nameless entries', async () => {
      const tree: DirHandle = {
        ...root(),
        values: async function* () {
          yield fileHandle('a.txt', '');
          yield lockedDir('locked');
          yield fileHandle('', '');
          yield dirHandle('src', [file('b.ts')]);
        },
      };
      const notes = { unreadableDirs: 0, unnamed: 0 };
      const listing = await bridge.readTree(tree, 100, notes);
      expect(listing.map((e) => e.path)).toEqual(['a.txt', 'locked', 'src', 'src/b.ts']);
      expect(notes).toEqual({ unreadableDirs: 1, unnamed: 1 });
    });

    it('rejects when the opened folder itself cannot be read', async () => {
      await expect(bridge.readTree(lockedDir('shop'))).rejects.toMatchObject({ name: 'NoModificationAllowedError' });
    });

    it('rejects a path string as root', async () => {
      await expect(bridge.readTree('')).rejects.toThrow(TypeError);
    });
  });

  describe('searchText', () => {
    const bytes = (text: string | Uint8Array) =>
      (typeof text === 'string' ? new TextEncoder().encode(text) : text).buffer as ArrayBuffer;
    // Files with a size and bytes, as real handles give them.
    function byteRoot(files: Record<string, string | Uint8Array>, size?: (path: string) => number): DirHandle {
      const handle = (path: string): FileHandle => ({
        kind: 'file',
        name: path,
        getFile: async () => ({
          size: size ? size(path) : bytes(files[path]).byteLength,
          text: async () => String(files[path]),
          arrayBuffer: async () => bytes(files[path]),
        }),
      });
      return {
        kind: 'directory',
        name: 'shop',
        values: async function* () {
          for (const path of Object.keys(files)) yield handle(path);
        },
        getDirectoryHandle: async (n) => {
          throw notFound(n);
        },
        getFileHandle: async (n) => handle(n),
      };
    }

    it('searches the walked files in walk order, skipping hidden directories', async () => {
      const tree = root(
        file('b.py', 'x = needle\n'),
        dir('.git', file('HEAD', 'needle')),
        dir('src', file('a.py', 'one\r\nNEEDLE two\r\n')),
      );
      await expect(bridge.searchText(tree, 'needle', { caseSensitive: false, regex: false })).resolves.toEqual({
        results: [
          { path: 'b.py', line: 1, column: 5, length: 6, text: 'x = needle' },
          { path: 'src/a.py', line: 2, column: 1, length: 6, text: 'NEEDLE two' },
        ],
        capped: false,
      });
    });

    it('skips files that are not UTF-8, hold a NUL or are over 4 MiB', async () => {
      const files = {
        'latin1.txt': new Uint8Array([0x6e, 0x65, 0x65, 0x64, 0x6c, 0x65, 0xe9]),
        'nul.bin': 'needle\0',
        'big.txt': 'needle',
        'ok.txt': 'needle',
      };
      const answer = await bridge.searchText(
        byteRoot(files, (p) => (p === 'big.txt' ? 4_194_305 : 6)),
        'needle',
        { caseSensitive: true, regex: false },
      );
      expect(answer.results.map((m) => m.path)).toEqual(['ok.txt']);
    });

    it('walks once, reads each file by its own handle, and skips a folder it cannot read', async () => {
      let lookups = 0;
      const counted = (handle: DirHandle): DirHandle => ({
        ...handle,
        values: async function* () {
          for await (const e of handle.values()) yield e.kind === 'directory' ? counted(e) : e;
        },
        getDirectoryHandle: async (n) => {
          lookups += 1;
          return handle.getDirectoryHandle(n);
        },
        getFileHandle: async (n) => {
          lookups += 1;
          return handle.getFileHandle(n);
        },
      });
      const tree = counted({
        ...root(),
        values: async function* () {
          yield lockedDir('locked');
          yield dirHandle('src', [dir('deep', file('a-b.py', 'x = a-b\n'))]);
          yield fileHandle('z.py', 'a-b');
        },
      });
      const answer = await bridge.searchText(tree, 'a-b', { caseSensitive: true, regex: false });
      expect(answer.results.map((m) => `${m.path}:${m.line}:${m.column}`)).toEqual(['src/deep/a-b.py:1:5', 'z.py:1:1']);
      expect(lookups).toBe(0);
    });

    it('stops with an AbortError once its signal aborts', async () => {
      const controller = new AbortController();
      const tree = root(...Array.from({ length: 100 }, (_, i) => file(`f${i}.txt`, 'x')));
      const search = bridge.searchText(tree, 'y', { caseSensitive: true, regex: false }, controller.signal);
      controller.abort();
      await expect(search).rejects.toMatchObject({ name: 'AbortError' });
    });

    it('caps the answer and rejects a bad expression with a readable reason', async () => {
      const tree = root(file('a.txt', 'x\nx\nx\n'));
      const capped = await bridge.searchText(tree, 'x', { caseSensitive: true, regex: false, maxResults: 2 });
      expect(capped.results.map((m) => m.line)).toEqual([1, 2]);
      expect(capped.capped).toBe(true);
      await expect(bridge.searchText(tree, '(', { caseSensitive: true, regex: true })).rejects.toThrow(
        /^invalid regular expression: \S/,
      );
    });
  });

  describe('readFile', () => {
    const tree = root(file('app.py', 'print(1)\n'), dir('src', dir('routes', file('users.py', 'héllo'))));
    it.each([
      ['app.py', 'print(1)\n'],
      ['src/routes/users.py', 'héllo'],
    ])('reads %s through the directory handles', async (path, text) => {
      await expect(bridge.readFile(tree, path)).resolves.toBe(text);
    });
    it.each(['missing.py', 'src/nope/users.py', 'src/routes'])('%s rejects with the not-found error', async (path) => {
      await expect(bridge.readFile(tree, path)).rejects.toMatchObject({ name: 'NotFoundError' });
    });

    // The desktop's rules and texts: a size limit, strict UTF-8, the text as stored.
    const sized = (bytes: Uint8Array, size = bytes.byteLength): DirHandle => ({
      ...root(),
      getFileHandle: async (n) => ({
        kind: 'file',
        name: n,
        getFile: async () => ({
          size,
          text: async () => new TextDecoder().decode(bytes),
          arrayBuffer: async () => bytes.slice().buffer as ArrayBuffer,
        }),
      }),
    });
    it.each<[string, Uint8Array, number | undefined, string | RegExp]>([
      ['a file over 4 MiB', new Uint8Array(0), 4_194_305, /^file too large to view \(>4 MB\)$/],
      ['a PNG', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), undefined, /^not a UTF-8 text file$/],
      ['Latin-1 text', new Uint8Array([0x63, 0x61, 0x66, 0xe9]), undefined, /^not a UTF-8 text file$/],
      ['UTF-8 with a byte-order mark', new Uint8Array([0xef, 0xbb, 0xbf, 0x61]), undefined, '\ufeffa'],
    ])('%s', async (_name, bytes, size, expected) => {
      const read = bridge.readFile(sized(bytes, size), 'f');
      if (typeof expected === 'string') await expect(read).resolves.toBe(expected);
      else await expect(read).rejects.toThrow(expected);
    });
  });

  describe('pickFolder', () => {
    type PickerWindow = { showDirectoryPicker?: unknown };
    afterEach(() => {
      delete (window as PickerWindow).showDirectoryPicker;
    });

    it('rejects when the browser has no picker', async () => {
      const err = await bridge.pickFolder().catch((e: unknown) => e);
      expect(err).toBeInstanceOf(Error);
      const message = (err as Error).message;
      expect(message.startsWith('This browser has no folder picker. ')).toBe(true);
      expect(message).toMatch(/desktop application.*Chromium-based browser/);
    });

    it('opens the picker read-only and labels the folder by the handle name', async () => {
      const handle = root();
      const picker = vi.fn(async () => handle);
      (window as PickerWindow).showDirectoryPicker = picker;
      await expect(bridge.pickFolder()).resolves.toEqual({ root: handle, label: 'shop' });
      expect(picker).toHaveBeenCalledWith({ mode: 'read' });
    });

    it('lets a cancelled picker reject', async () => {
      const abort = new DOMException('The user aborted a request.', 'AbortError');
      (window as PickerWindow).showDirectoryPicker = () => Promise.reject(abort);
      await expect(bridge.pickFolder()).rejects.toBe(abort);
    });
  });

  describe('downloads', () => {
    interface Download {
      name: string;
      type: string;
      text: string;
      attached: boolean;
    }
    let downloads: Download[];
    let blobs: Map<string, Blob>;
    let revoked: string[];

    const readBlob = (blob: Blob) =>
      new Promise<string>((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result));
        reader.readAsText(blob);
      });

    beforeEach(() => {
      downloads = [];
      blobs = new Map();
      revoked = [];
      let n = 0;
      URL.createObjectURL = (blob: Blob) => {
        const url = `blob:test/${++n}`;
        blobs.set(url, blob);
        return url;
      };
      URL.revokeObjectURL = (url: string) => {
        revoked.push(url);
      };
      vi.spyOn(HTMLElement.prototype, 'click').mockImplementation(function (this: HTMLElement) {
        const a = this as HTMLAnchorElement;
        // The URL must still be live when the anchor is clicked.
        expect(revoked).not.toContain(a.href);
        const blob = blobs.get(a.href);
        if (!blob) throw new Error(`unknown url ${a.href}`);
        downloads.push({ name: a.download, type: blob.type, text: '', attached: a.isConnected });
      });
    });

    afterEach(() => {
      vi.restoreAllMocks();
    });

    async function withTexts(): Promise<Download[]> {
      const texts = await Promise.all([...blobs.values()].map(readBlob));
      return downloads.map((d, i) => ({ ...d, text: texts[i] ?? '' }));
    }

    it('writeBundle downloads every file as plain text under a flattened name', async () => {
      const result = await bridge.writeBundle(root(), {
        'review.md': '# Glimra code review\n',
        '.glimra/review/review.json': '{\n  "a": "é"\n}',
      });
      expect(result).toEqual({ written: 2, mode: 'download' });
      expect(await withTexts()).toEqual([
        { name: 'review.md', type: 'text/plain;charset=utf-8', text: '# Glimra code review\n', attached: false },
        {
          name: '.glimra_review_review.json',
          type: 'text/plain;charset=utf-8',
          text: '{\n  "a": "é"\n}',
          attached: false,
        },
      ]);
      expect(revoked).toEqual(['blob:test/1', 'blob:test/2']);
    });

    it('writeBundle of no files downloads nothing', async () => {
      await expect(bridge.writeBundle(undefined, {})).resolves.toEqual({ written: 0, mode: 'download' });
      expect(downloads).toEqual([]);
    });

    it.each([
      ['plan/new-plan.md', 'new-plan.md'],
      ['top.md', 'top.md'],
    ])('writeFile %s downloads one Markdown file named %s', async (relPath, name) => {
      await expect(bridge.writeFile('', relPath, '# Plan\n')).resolves.toEqual({ ok: true, mode: 'download' });
      expect(await withTexts()).toEqual([
        { name, type: 'text/markdown;charset=utf-8', text: '# Plan\n', attached: false },
      ]);
      expect(revoked).toEqual(['blob:test/1']);
    });
  });

  describe('appendLive', () => {
    type LogWindow = { __liveLog?: string[] };
    afterEach(() => {
      delete (window as LogWindow).__liveLog;
    });

    it('creates the log on first use and appends in order', async () => {
      expect((window as LogWindow).__liveLog).toBeUndefined();
      await expect(bridge.appendLive(undefined, '{"n":1}')).resolves.toEqual({ ok: true, mode: 'memory' });
      await expect(bridge.appendLive(root(), '{"n":2}')).resolves.toEqual({ ok: true, mode: 'memory' });
      expect((window as LogWindow).__liveLog).toEqual(['{"n":1}', '{"n":2}']);
    });
  });
});

// ---- browser httpRequest against a real local server ----

interface IncomingLike extends AsyncIterable<Uint8Array> {
  method?: string;
  url?: string;
  headers: Record<string, string | string[] | undefined>;
}
interface ResponseLike {
  writeHead(status: number, headers?: Record<string, string>): void;
  end(body?: string): void;
}
interface ServerLike {
  listen(port: number, host: string, done: () => void): void;
  address(): { port: number } | string | null;
  close(done?: () => void): void;
}
interface HttpModule {
  createServer(handler: (req: IncomingLike, res: ResponseLike) => void): ServerLike;
}

interface Seen {
  method: string;
  contentType: string | undefined;
  body: string;
}

describe('browser httpRequest', () => {
  const bridge = createBridge(undefined);
  let server: ServerLike;
  let base = '';
  let seen: Seen[] = [];
  let http: HttpModule;

  async function listen(handler: (req: IncomingLike, res: ResponseLike) => void): Promise<ServerLike> {
    const s = http.createServer(handler);
    await new Promise<void>((resolve) => s.listen(0, '127.0.0.1', resolve));
    return s;
  }
  const portOf = (s: ServerLike) => {
    const addr = s.address();
    if (addr === null || typeof addr === 'string') throw new Error('no port');
    return addr.port;
  };

  beforeAll(async () => {
    // Typed locally: the project carries no Node type definitions.
    const name = 'node:http';
    http = (await import(/* @vite-ignore */ name)) as HttpModule;
    server = await listen(async (req, res) => {
      const decoder = new TextDecoder();
      let body = '';
      for await (const chunk of req) body += decoder.decode(chunk, { stream: true });
      body += decoder.decode();
      const type = req.headers['content-type'];
      seen.push({ method: req.method ?? '', contentType: Array.isArray(type) ? type.join(',') : type, body });
      const status = Number((req.url ?? '').split('/')[2] ?? '200');
      res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(status === 200 ? `echo:${body}` : 'boom ✗');
    });
    base = `http://127.0.0.1:${portOf(server)}`;
  });

  afterAll(async () => {
    await new Promise<void>((resolve) => server.close(() => resolve()));
  });

  beforeEach(() => {
    seen = [];
  });

  it.each<[string, { method?: string; body?: string; headers?: Record<string, string> }, Seen]>([
    ['POST by default with the JSON type', { body: '{"a":1}' }, { method: 'POST', contentType: 'application/json', body: '{"a":1}' }],
    ['the JSON type on a GET without body', { method: 'GET' }, { method: 'GET', contentType: 'application/json', body: '' }],
    [
      "the caller's Content-Type wins",
      { body: 'x', headers: { 'Content-Type': 'text/plain' } },
      { method: 'POST', contentType: 'text/plain', body: 'x' },
    ],
    [
      "the caller's content-type wins in any letter case",
      { body: 'x', headers: { 'content-type': 'text/csv' } },
      { method: 'POST', contentType: 'text/csv', body: 'x' },
    ],
  ])('sends %s', async (_n, req, expected) => {
    const result = await bridge.httpRequest({ url: `${base}/status/200`, ...req });
    expect(result).toMatchObject({ status: 200, body: `echo:${expected.body}` });
    expect(seen).toEqual([expected]);
  });

  it.each([404, 500, 503])('resolves status %i with its body and its headers by lower-case name', async (status) => {
    const result = await bridge.httpRequest({ method: 'GET', url: `${base}/status/${status}` });
    expect(result).toMatchObject({ status, body: 'boom ✗' });
    expect(Object.keys(result)).toEqual(['status', 'body', 'headers']);
    expect(result.headers?.['content-type']).toBe('text/plain; charset=utf-8');
  });

  it('rejects when nothing answers', async () => {
    const closed = await listen((_req, res) => res.end());
    const url = `http://127.0.0.1:${portOf(closed)}/`;
    await new Promise<void>((resolve) => closed.close(() => resolve()));
    await expect(bridge.httpRequest({ url })).rejects.toThrow();
  });
});
