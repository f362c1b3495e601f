import { describe, expect, it } from 'vitest';
import { assemblePages, type SearchPage } from './search-pages';

const page = (search: number, seq: number, ...paths: string[]): SearchPage => ({
  search,
  seq,
  files: paths.map((path) => ({ path, lines: [seq + 1, 1, 3, `${path} line`] })),
});

describe('search pages', () => {
  it('hands matches on in page order whatever order pages arrive in, ignoring other searches', async () => {
    const handed: string[][] = [];
    const pages = assemblePages(4, (ms) => handed.push(ms.map((m) => `${m.path}:${m.line}`)));
    pages.add(page(4, 1, 'b.c', 'c.c'));
    expect(handed).toEqual([]); // page 0 is not in yet
    pages.add(page(3, 0, 'old.c')); // an older search's late page
    pages.add(page(4, 0, 'a.c'));
    pages.add(page(4, 0, 'a.c')); // sent twice: taken once
    pages.add(page(4, 3, 'e.c'));
    let complete = false;
    const finished = pages.complete(4).then(() => (complete = true));
    await Promise.resolve();
    expect(complete).toBe(false); // page 2 is still on its way
    pages.add(page(4, 2, 'd.c'));
    await finished;
    expect(handed).toEqual([['a.c:1'], ['b.c:2', 'c.c:2'], ['d.c:3'], ['e.c:4']]);
    expect(pages.results.map((m) => m.path)).toEqual(['a.c', 'b.c', 'c.c', 'd.c', 'e.c']);
    expect(pages.results[0]).toEqual({ path: 'a.c', line: 1, column: 1, length: 3, text: 'a.c line' });
  });

  it('completes at once when every page came before the answer, or none was sent', async () => {
    const pages = assemblePages(1, () => {});
    pages.add(page(1, 0, 'a.c'));
    await pages.complete(1);
    await assemblePages(2, () => {}).complete(0);
  });
});
