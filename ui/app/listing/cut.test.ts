import { describe, expect, it } from 'vitest';
import type { TreeEntry } from '../types';
import { cutAfter, cutStatus, fromProbe, withFolder, type WalkOrder } from './cut';

function entry(path: string, isFile = path.includes('.')): TreeEntry {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
}

// One tree (a/a1.txt, b/b2.txt, b/c/x.txt, z.txt) in the order each walk gives it.
const HOST = ['a', 'b', 'z.txt', 'b/b2.txt', 'b/c', 'b/c/x.txt', 'a/a1.txt'].map((p) => entry(p));
const BROWSER = ['a', 'a/a1.txt', 'b', 'b/b2.txt', 'b/c', 'b/c/x.txt', 'z.txt'].map((p) => entry(p));

describe('fromProbe', () => {
  it.each<[WalkOrder, number, string[], string[]]>([
    // The host: waiting folders and the one holding the first entry left out; the
    // top level alone filling the listing has its rest listed after its last name.
    ['stack', 2, ['a', 'b', ''], ['']],
    ['stack', 3, ['a', 'b'], []],
    ['stack', 4, ['a', 'b'], []],
    ['stack', 5, ['a', 'b/c'], []],
    ['stack', 6, ['a'], []],
    ['stack', 7, [], []],
    // The browser: the folders above the first entry left out.
    ['preorder', 1, ['a', ''], []],
    ['preorder', 3, ['b', ''], []],
    ['preorder', 5, ['b/c', 'b', ''], []],
    ['preorder', 6, [''], []],
    ['preorder', 7, [], []],
  ])('a %s walk cut at %i leaves %j unfinished, the rest of %j to follow', (order, limit, cut, rest) => {
    const probe = (order === 'stack' ? HOST : BROWSER).slice(0, limit + 1);
    const listing = fromProbe(probe, limit, order);
    expect(listing.entries).toEqual(probe.slice(0, limit));
    expect([...listing.cut].sort()).toEqual([...cut].sort());
    expect(listing.rest).toEqual(rest);
  });

  it('replays a walk that started at a folder below the root', () => {
    const probe = ['b/b2.txt', 'b/c', 'b/c/x.txt'].map((p) => entry(p));
    expect(fromProbe(probe, 2, 'stack', 'b').cut).toEqual(['b/c']);
    expect(fromProbe(probe, 1, 'stack', 'b')).toMatchObject({ cut: ['b'], rest: ['b'] });
    expect(fromProbe(probe, 2, 'preorder', 'b').cut).toEqual(['b/c', 'b']);
  });

  it('treats every folder as unfinished when the entries are not in the host order', () => {
    const probe = ['a', 'a/a1.txt', 'b', 'z.txt'].map((p) => entry(p));
    expect(fromProbe(probe, 3, 'stack').cut.sort()).toEqual(['', 'a', 'b']);
  });
});

describe('a folder listed later', () => {
  it('replaces what the tree held under it, and only that', () => {
    const tree = ['b', 'b/c', 'bb', 'bb/y.txt', 'b/b2.txt'].map((p) => entry(p));
    const listed = ['b/b2.txt', 'b/c', 'b/c/x.txt'].map((p) => entry(p));
    expect(withFolder(tree, 'b', listed).map((e) => e.path)).toEqual(['b', 'bb', 'bb/y.txt', 'b/b2.txt', 'b/c', 'b/c/x.txt']);
    expect([...cutAfter(new Set(['a', 'b', 'b/c', 'bb']), 'b', ['b/c/d'])].sort()).toEqual(['a', 'b/c/d', 'bb']);
  });
});

it('says the limit with its thousands grouped', () => {
  expect(cutStatus(250_000)).toBe('Listed the first 250,000 entries; the rest load as you open their folders');
  expect(cutStatus(3)).toBe('Listed the first 3 entries; the rest load as you open their folders');
});
