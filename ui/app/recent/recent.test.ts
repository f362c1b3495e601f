import { describe, expect, it } from 'vitest';
import { memoryDraftStore } from '../draft-store';
import { agoText, countingDraftStore, parseRecent, recentDetail } from './recent';

const NOW = Date.UTC(2026, 11, 17, 12, 0, 0);
const MIN = 60_000;

describe('recent reviews', () => {
  it('keeps only entries of the right shape', () => {
    expect(
      parseRecent([{ root: '/a', name: 'a', comments: 2, lastReviewed: 5, exists: false }, { root: '' }, null, 7, { root: '/b' }]),
    ).toEqual([
      { root: '/a', name: 'a', comments: 2, lastReviewed: 5, exists: false },
      { root: '/b', name: '/b', comments: 0, lastReviewed: 0, exists: true },
    ]);
    expect(parseRecent({ folders: [] })).toEqual([]);
  });

  it.each<[number, string]>([
    [NOW - 10_000, 'just now'],
    [NOW - MIN, '1 minute ago'],
    [NOW - 59 * MIN, '59 minutes ago'],
    [NOW - 60 * MIN, '1 hour ago'],
    [NOW - 30 * 60 * MIN, 'yesterday'],
    [NOW - 3 * 24 * 60 * MIN, '3 days ago'],
    [Date.UTC(2026, 0, 2), '2026-01-02'],
  ])('%i is %s', (then, text) => {
    expect(agoText(then, NOW)).toBe(text);
  });

  it('says how many comments, and when a folder is gone', () => {
    const entry = { root: '/a', name: 'a', comments: 1, lastReviewed: NOW - 2 * MIN, exists: true };
    expect(recentDetail(entry, NOW)).toBe('1 comment · last reviewed 2 minutes ago');
    expect(recentDetail({ ...entry, exists: false }, NOW)).toBe('Folder not found');
  });

  it('notes the comment count of each main draft saved, and none for the aside or a browser folder', async () => {
    const notes: [string, number][] = [];
    const store = countingDraftStore(memoryDraftStore(), (root, n) => notes.push([root, n]));
    const folder = { root: '/p', label: 'p' };
    await store.save(folder, JSON.stringify({ comments: [{}, {}] }));
    await store.save(folder, JSON.stringify({ comments: [{}] }), 'aside');
    await store.save({ root: '', label: 'demo' }, JSON.stringify({ comments: [] }));
    await store.remove(folder);
    expect(notes).toEqual([
      ['/p', 2],
      ['/p', 0],
    ]);
  });
});
