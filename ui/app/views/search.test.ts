// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SearchAnswer } from '../textsearch';
import { workbenchFor } from '../workbench';
import { renderSearch, matchLine, focusSearchField } from './search';
import { mountPane, openFolderApp, unmountPanes, XSS } from './testing';

const FILES = { 'src/a.py': 'one\nfoo two\n', 'b.py': 'foo\n' };
const ANSWER: SearchAnswer = {
  results: [
    { path: 'src/a.py', line: 2, column: 1, length: 3, text: 'foo two' },
    { path: 'b.py', line: 1, column: 1, length: 3, text: 'foo' },
  ],
  capped: true,
};

async function setup(answer: SearchAnswer = ANSWER) {
  const app = await openFolderApp(FILES);
  const queries: string[] = [];
  const { search } = workbenchFor(app, {
    searchText: async (_root, query) => {
      queries.push(query);
      return answer;
    },
  });
  const pane = mountPane(renderSearch, app);
  const field = pane.querySelector<HTMLInputElement>('#search-query') as HTMLInputElement;
  return { app, search, pane, field, queries };
}

const press = (target: Element, key: string) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

/** The Search tab over a search whose pages the test sends and ends; "foo" searched. */
async function pagedSearch() {
  const app = await openFolderApp(FILES);
  let send: (ms: SearchAnswer['results']) => void = () => {};
  let finish: (a: SearchAnswer) => void = () => {};
  const { search } = workbenchFor(app, {
    searchText: (_root, _query, _options, _signal, onMatches) =>
      new Promise((resolve) => {
        send = (ms) => onMatches?.(ms);
        finish = resolve;
      }),
  });
  const pane = mountPane(renderSearch, app);
  search.query.value = 'foo';
  const done = search.run();
  return { pane, send: (ms: SearchAnswer['results']) => send(ms), finish: (a: SearchAnswer) => finish(a), done };
}

describe('search pane', () => {
  afterEach(unmountPanes);

  it('searches on Enter and lists the results by file with the capped notice', async () => {
    const { search, pane, field, queries } = await setup();
    field.value = 'foo';
    field.dispatchEvent(new Event('input'));
    press(field, 'Enter');
    await Promise.resolve();
    await Promise.resolve();
    expect(queries).toEqual(['foo']);
    expect(search.running.value).toBe(false);
    expect(pane.querySelector('.search-summary')?.textContent).toBe(
      '2 results in 2 files' + 'Capped at 2 results — refine the search to see the rest.',
    );
    expect([...pane.querySelectorAll('.search-file .nm, .search-hit')].map((e) => e.textContent)).toEqual([
      'a.py',
      '2foo two',
      'b.py',
      '1foo',
    ]);
    expect([...pane.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['foo', 'foo']);
  });

  it('paints the first lines while the search runs and appends later pages without rebuilding', async () => {
    const { pane, send, finish, done } = await pagedSearch();
    const [a2, b1] = ANSWER.results;
    const a9 = { ...a2, line: 9 };
    send([a2]);
    const first = pane.querySelector('.search-hit');
    expect(first?.textContent).toBe('2foo two');
    expect(pane.querySelector('.search-summary')?.textContent).toBe('Searching…');
    send([a9, b1]); // the same file goes on, then the next
    finish({ results: [a2, a9, b1], capped: false });
    await done;
    const rows = [...pane.querySelectorAll('.search-file, .search-hit')].map((e) => e.textContent);
    expect(rows).toEqual(['a.pysrc2', '2foo two', '9foo two', 'b.py1', '1foo']);
    expect(pane.querySelector('.search-hit')).toBe(first);
    expect(pane.querySelector('.search-summary')?.textContent).toBe('3 results in 2 files');
  });

  it('builds what is left of a finished search a frame at a time when it is more than a frame holds', async () => {
    const { pane, send, finish, done } = await pagedSearch();
    const [a2] = ANSWER.results;
    const all = Array.from({ length: 601 }, (_, i) => ({ ...a2, line: i + 1 }));
    send(all.slice(0, 1));
    send(all.slice(1));
    finish({ results: all, capped: false });
    await done;
    const hits = () => pane.querySelectorAll('.search-hit').length;
    expect(hits()).toBeLessThan(601);
    await vi.waitFor(() => expect(hits()).toBe(601));
  });

  it('keeps its field (text and focus) across re-renders and tab switches', async () => {
    const { app, field } = await setup();
    field.value = 'kept';
    focusSearchField(app);
    app.currentPath.value = 'b.py';
    const again = mountPane(renderSearch, app);
    expect(again.querySelector('#search-query')).toBe(field);
    expect(field.value).toBe('kept');
  });

  it('moves through the results with the arrows and opens one on Enter', async () => {
    const { app, search, pane, field } = await setup();
    search.query.value = 'foo';
    await search.run();
    press(field, 'ArrowDown');
    const list = pane.querySelector('.search-results') as HTMLElement;
    expect(document.activeElement).toBe(list);
    press(list, 'ArrowDown');
    expect(pane.querySelector('.search-hit.active')?.textContent).toBe('1foo');
    press(list, 'Enter');
    await new Promise((r) => setTimeout(r, 0));
    expect([app.currentPath.value, app.selection.value]).toEqual(['b.py', { start: 1, end: 1 }]);
  });

  it('shows a failure as the host worded it', async () => {
    const app = await openFolderApp(FILES);
    const { search } = workbenchFor(app, { searchText: () => Promise.reject('invalid regular expression: oops') });
    const pane = mountPane(renderSearch, app);
    search.query.value = '(';
    await search.run();
    expect(pane.querySelector('.search-summary.error')?.textContent).toBe('invalid regular expression: oops');
  });
});

describe('matchLine', () => {
  it.each<[string, number, number, string, string]>([
    ['marks the match', 5, 3, 'let foo = 1', 'let |foo| = 1'],
    ['shows markup as text', 1, XSS.length, XSS, `|${XSS}|`],
    ['marks nothing past a cut line', 40, 3, 'short', 'short'],
    ['leads into a match far into the line', 81, 3, `${'x'.repeat(80)}foo`, `…${'x'.repeat(24)}|foo|`],
    ['shows a bounded tail of a minified line', 1, 3, `foo${'y'.repeat(2_000_000)}`, `|foo|${'y'.repeat(2000)}`],
  ])('%s', (_name, column, length, text, expected) => {
    const node = matchLine({ path: 'f', line: 1, column, length, text });
    const shown = [...node.childNodes].map((n) => (n.nodeName === 'MARK' ? `|${n.textContent}|` : n.textContent)).join('');
    expect(shown).toBe(expected);
  });

  it('shows a match far into a long line from the part of it the answer holds', () => {
    const text = `${'a'.repeat(25)}needle${'b'.repeat(2000)}`;
    const node = matchLine({ path: 'f', line: 1, column: 7001, length: 6, text, textFrom: 6975 });
    const shown = [...node.childNodes].map((n) => (n.nodeName === 'MARK' ? `|${n.textContent}|` : n.textContent)).join('');
    expect(shown).toBe(`…${'a'.repeat(24)}|needle|${'b'.repeat(2000)}`);
  });
});
