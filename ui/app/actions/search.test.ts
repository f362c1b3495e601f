import { describe, expect, it } from 'vitest';
import { createReview } from '../review';
import { createApp } from '../state';
import type { SearchAnswer, SearchOptions } from '../textsearch';
import { folderBridge, openFolderApp } from '../views/testing';
import { createSearch, groupByFile } from './search';

const ANSWER: SearchAnswer = {
  results: [
    { path: 'src/a.py', line: 2, column: 1, length: 3, text: 'foo' },
    { path: 'src/a.py', line: 5, column: 2, length: 3, text: ' foo' },
    { path: 'b.py', line: 1, column: 1, length: 3, text: 'foo' },
  ],
  capped: false,
};

describe('search actions', () => {
  it('asks the bridge with the root, the query and the options, and keeps the answer', async () => {
    const app = await openFolderApp({ 'src/a.py': 'x\nfoo\n' });
    const calls: [unknown, string, SearchOptions][] = [];
    const search = createSearch(app, {
      searchText: async (root, query, options) => {
        calls.push([root, query, options]);
        return ANSWER;
      },
    });
    search.query.value = 'foo';
    search.regex.value = true;
    await search.run();
    expect(calls).toEqual([['/work/proj', 'foo', { caseSensitive: false, regex: true }]]);
    expect(search.answer.value).toBe(ANSWER);
    expect([search.answered.value, search.error.value, search.running.value]).toEqual(['foo', '', false]);
  });

  it('shows the host refusal, and only the latest of overlapping searches lands', async () => {
    const app = await openFolderApp({ 'a.py': '' });
    const pending: ((a: SearchAnswer) => void)[] = [];
    let fail = false;
    const search = createSearch(app, {
      searchText: (_root, query) => {
        if (fail) return Promise.reject('invalid regular expression: missing closing parenthesis');
        return new Promise((resolve) => pending.push((a) => resolve({ ...a, results: a.results.slice(0, query.length) })));
      },
    });
    search.query.value = 'f';
    const first = search.run();
    search.query.value = 'fo';
    const second = search.run();
    pending[1](ANSWER);
    await second;
    pending[0](ANSWER);
    await first;
    expect(search.answer.value?.results).toHaveLength(2);
    expect(search.answered.value).toBe('fo');

    fail = true;
    search.query.value = '(';
    await search.run();
    expect(search.answer.value).toBeNull();
    expect(search.error.value).toBe('invalid regular expression: missing closing parenthesis');
  });

  it('stops the search a newer query replaced', async () => {
    const app = await openFolderApp({ 'a.py': '' });
    const signals: AbortSignal[] = [];
    const search = createSearch(app, {
      searchText: (_root, _query, _options, signal) => {
        if (signal) signals.push(signal);
        return new Promise((_resolve, reject) => signal?.addEventListener('abort', () => reject(signal.reason)));
      },
    });
    search.query.value = 'f';
    const first = search.run();
    search.query.value = 'fo';
    void search.run();
    await first;
    expect(signals.map((s) => s.aborted)).toEqual([true, false]);
    expect([search.running.value, search.error.value]).toEqual([true, '']);
  });

  it('searches the demo project in the page, and asks for a folder when none is open', async () => {
    const app = createApp({ bridge: folderBridge({}), review: createReview() });
    const search = createSearch(app, { searchText: () => Promise.reject(new Error('not on the demo')) });
    search.query.value = 'user';
    await search.run();
    expect(search.error.value).toBe('Open a folder to search it.');

    app.loadDemo();
    search.caseSensitive.value = true;
    search.query.value = 'User()';
    await search.run();
    expect(search.answer.value?.results.map((m) => `${m.path}:${m.line}:${m.column}`)).toEqual([
      'src/routes/users.py:7:13',
      'src/routes/users.py:13:9',
    ]);
  });

  it('opens a result at its line with the line selected', async () => {
    const app = await openFolderApp({ 'src/a.py': 'x\nfoo\n' });
    const search = createSearch(app, { searchText: async () => ANSWER });
    expect(await search.open(ANSWER.results[0])).toBe(true);
    expect([app.currentPath.value, app.selection.value]).toEqual(['src/a.py', { start: 2, end: 2 }]);
    expect(app.expanded.value.has('src')).toBe(true);
  });
});

describe('groupByFile', () => {
  it('groups runs of one file in answer order', () => {
    expect(groupByFile(ANSWER.results).map((g) => [g.path, g.matches.length])).toEqual([
      ['src/a.py', 2],
      ['b.py', 1],
    ]);
  });
});
