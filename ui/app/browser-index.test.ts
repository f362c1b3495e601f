import { describe, expect, it } from 'vitest';
import { createProjectIndex, SETTLE_MS, type ChangeRecord, type ObserverFactory } from './browser-index';
import type { DirHandle, FileHandle } from './types';

// A folder held in memory that changes between searches, counting what the index asks of it.
type Tree = { [name: string]: string | Tree };

function project(tree: Tree) {
  const asked = { lists: 0, reads: 0 };
  const at = (path: string[]): Tree => path.reduce((t, p) => t[p] as Tree, tree);
  const fileHandle = (path: string[]): FileHandle => ({
    kind: 'file',
    name: path[path.length - 1],
    getFile: async () => {
      asked.reads += 1;
      const text = at(path.slice(0, -1))[path[path.length - 1]] as string;
      return { size: text.length, text: async () => text };
    },
  });
  const dirHandle = (path: string[]): DirHandle => ({
    kind: 'directory',
    name: path[path.length - 1] ?? 'root',
    values: async function* () {
      asked.lists += 1;
      for (const [name, value] of Object.entries(at(path)))
        yield typeof value === 'string' ? fileHandle([...path, name]) : dirHandle([...path, name]);
    },
    getDirectoryHandle: async () => {
      throw new Error('not used');
    },
    getFileHandle: async () => {
      throw new Error('not used');
    },
  });
  return { root: dirHandle([]), asked };
}

function observed() {
  let send: (records: readonly ChangeRecord[]) => void = () => {};
  let observing = 0;
  const factory: ObserverFactory = (onRecords) => {
    send = onRecords;
    return {
      observe: async () => {
        observing += 1;
      },
      disconnect: () => {},
    };
  };
  const record = (type: string, path: string, from?: string): ChangeRecord => ({
    type,
    relativePathComponents: path === '' ? [] : path.split('/'),
    relativePathMovedFrom: from === undefined ? null : from.split('/'),
  });
  return { factory, send: (...records: ChangeRecord[]) => send(records), record, observing: () => observing };
}

const skip = (name: string) => name === 'node_modules';

async function search(index: ReturnType<typeof createProjectIndex>): Promise<string[]> {
  const files = await index.files();
  return Promise.all(files.map(async (f) => `${f.path}=${await index.text(f)}`));
}

describe('createProjectIndex', () => {
  const tree = (): Tree => ({ a: { x: 'x1', y: 'y1' }, b: { c: { z: 'z1' } }, node_modules: { m: 'm' }, top: 't1' });

  it('asks nothing again while no change is reported, and everything again without an observer', async () => {
    const watched = project(tree());
    const index = createProjectIndex(watched.root, skip, observed().factory, () => 10_000);
    const first = await search(index);
    expect(first).toEqual(['a/x=x1', 'a/y=y1', 'b/c/z=z1', 'top=t1']);
    const asked = { ...watched.asked };
    expect(await search(index)).toEqual(first);
    expect(watched.asked).toEqual(asked);

    const bare = project(tree());
    const plain = createProjectIndex(bare.root, skip, undefined);
    await search(plain);
    await search(plain);
    expect(bare.asked).toEqual({ lists: 8, reads: 8 });
  });

  type Case = [string, (t: Tree) => unknown, [string, string, string?], string[], number, number];
  it.each<Case>([
    ['a changed file is read again', (t) => ((t.a as Tree).x = 'x2'), ['modified', 'a/x'], ['a/x=x2', 'a/y=y1', 'b/c/z=z1', 'top=t1'], 0, 1],
    ['a new file is listed with its folder', (t) => (((t.b as Tree).c as Tree).w = 'w1'), ['appeared', 'b/c/w'], ['a/x=x1', 'a/y=y1', 'b/c/z=z1', 'b/c/w=w1', 'top=t1'], 1, 1],
    ['a removed folder goes', (t) => delete t.b, ['disappeared', 'b'], ['a/x=x1', 'a/y=y1', 'top=t1'], 1, 0],
    ['a moved folder is listed again under its new name', (t) => ((t.d = t.a), delete t.a), ['moved', 'd', 'a'], ['b/c/z=z1', 'top=t1', 'd/x=x1', 'd/y=y1'], 2, 2],
    ['a change inside a skipped folder asks nothing', (t) => ((t.node_modules as Tree).m = 'm2'), ['modified', 'node_modules/m'], ['a/x=x1', 'a/y=y1', 'b/c/z=z1', 'top=t1'], 0, 0],
    ['lost changes forget everything', (t) => (t.top = 't2'), ['unknown', ''], ['a/x=x1', 'a/y=y1', 'b/c/z=z1', 'top=t2'], 4, 4],
  ])('%s', async (_name, change, [type, path, from], expected, lists, reads) => {
    const data = tree();
    const { root, asked } = project(data);
    const watch = observed();
    const index = createProjectIndex(root, skip, watch.factory, () => 10_000);
    await search(index);
    const before = { ...asked };
    change(data);
    watch.send(watch.record(type, path, from));
    expect(await search(index)).toEqual(expected);
    expect({ lists: asked.lists - before.lists, reads: asked.reads - before.reads }).toEqual({ lists, reads });
  });

  it('keeps nothing learnt just after a folder appeared, nor a read a change overtook, and watches again once watching stopped', async () => {
    const data = tree();
    const { root, asked } = project(data);
    const watch = observed();
    let now = 10_000;
    const index = createProjectIndex(root, skip, watch.factory, () => now);
    await search(index);
    watch.send(watch.record('appeared', 'b/c/w'));
    ((data.b as Tree).c as Tree).w = 'w1';
    await search(index);
    let before = { ...asked };
    await search(index);
    expect(asked.lists - before.lists).toBe(1);
    now += SETTLE_MS;
    await search(index);
    before = { ...asked };
    await search(index);
    expect(asked).toEqual(before);

    // A change reported while the file is being read: that text is not kept.
    const [x] = (await index.files()).filter((f) => f.path === 'a/x');
    watch.send(watch.record('modified', 'a/x'));
    const reading = index.text(x);
    watch.send(watch.record('modified', 'a/x'));
    await reading;
    before = { ...asked };
    await index.text(x);
    expect(asked.reads - before.reads).toBe(1);

    watch.send(watch.record('errored', ''));
    await search(index);
    expect(watch.observing()).toBe(2);
  });
});
