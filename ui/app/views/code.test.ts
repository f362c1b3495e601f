// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startRagService, type RagService } from '../../../e2e/peers/rag-service.mjs';
import { EMPTY_STATE, highlightLine } from '../highlight';
import { type AppModule } from '../state';
import { bannerText, codeKey, CUT_HEAD_CHARS, LONG_LINE_CHARS, moreCharsText, renderCodeView, revealLine, rowOf, showCursorLineWhole } from './code';
import { folderBridge, mountPane, openFolderApp, TWO_HITS, unmountPanes, XSS } from './testing';
import { createApp } from '../state';
import { createReview } from '../review';
import { splitLines } from '../lines';

/** A real app over a fake folder, with `path` open (when given). */
async function openProject(files: Record<string, string>, path?: string): Promise<AppModule> {
  const app = await openFolderApp(files);
  if (path !== undefined) await app.openFile(path);
  return app;
}

afterEach(unmountPanes);

const mount = (app: AppModule) => mountPane(renderCodeView, app);
const rows = (target: HTMLElement) => [...target.querySelectorAll<HTMLElement>('.code > .cl')];
const row = (target: HTMLElement, line: number) => rowOf(target, line) as HTMLElement;
/** Rows the list stands for: the built ones and those the gaps hold the place of. */
function representedRows(target: HTMLElement): number {
  const gaps = [...target.querySelectorAll<HTMLElement>('.code > .rows-gap')];
  const held = gaps.reduce((sum, gap) => sum + parseFloat(gap.style.height || '0') / 19.375, 0);
  return rows(target).length + Math.round(held);
}
const q = <T extends Element>(target: ParentNode, selector: string) => target.querySelector(selector) as T;

function click(el: Element, shiftKey = false): void {
  el.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey }));
}

function key(el: Element, init: KeyboardEventInit): void {
  el.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
}

function numbered(n: number, text: (i: number) => string): string {
  return Array.from({ length: n }, (_, i) => text(i + 1)).join('\n');
}

describe('placeholder and header', () => {
  it('shows the placeholder while no file is open', async () => {
    const target = mount(await openProject({ 'a.py': 'x' }));
    expect(target.children).toHaveLength(1);
    const box = q<HTMLElement>(target, '.placeholder');
    expect(q(box, 'h2').textContent).toBe("Review, don't edit.");
    expect(q(box, 'p').textContent).toBe(
      'Open a Glimra project (or click Demo), pick a file, then click any line to comment on it. ' +
        'Ground comments against the RAG, snapshot the live MCP audit, flip on Live handoff so an agent can ' +
        'start fixing mid-review, then Export — review.md lands in the project root, machine files in .glimra/review/.',
    );
    expect([...box.querySelectorAll('b')].map((b) => b.textContent)).toEqual([
      'Demo',
      'click any line',
      'Live handoff',
      'Export',
    ]);
    expect([...box.querySelectorAll('code')].map((c) => c.textContent)).toEqual(['review.md', '.glimra/review/']);
    expect(target.querySelector('.code')).toBeNull();
  });

  it.each([
    [null, 'hint', 'Click a line to comment · Shift-click to extend'],
    [{ start: 12, end: 12 }, 'sel-info', 'lines 12 selected'],
    [{ start: 12, end: 15 }, 'sel-info', 'lines 12–15 selected'],
  ])('header with selection %j shows .%s', async (selection, cls, text) => {
    const app = await openProject({ 'src/app.py': numbered(20, (i) => `x${i} = ${i}`) }, 'src/app.py');
    const target = mount(app);
    app.selection.value = selection;
    const head = q<HTMLElement>(target, '.code-header');
    expect(q(head, '.path').textContent).toBe('src/app.py');
    expect(q(head, '.lang').textContent).toBe('python');
    expect(head.querySelector('.spacer')).not.toBeNull();
    expect(q(head, `.${cls}`).textContent).toBe(text);
    expect(head.querySelector(cls === 'hint' ? '.sel-info' : '.hint')).toBeNull();
  });

  it('shows a hostile file name and line as text', async () => {
    const name = `${XSS}.py`;
    const line = `x = "${XSS}" # ${XSS}`;
    const coloured = mount(await openProject({ [name]: line }, name));
    const plain = mount(await openProject({ [name]: numbered(3001, () => line) }, name));
    for (const target of [coloured, plain]) {
      expect(target.querySelector('img')).toBeNull();
      expect(q(target, '.code-header .path').textContent).toBe(name);
      expect(q(row(target, 1), '.src').textContent).toBe(line);
    }
  });
});

describe('rows', () => {
  it('numbers every line and colours it with the highlighter, carrying its state', async () => {
    const text = ['def f(x):', '    """doc', '', 'still doc', '    """ + 1', 'return f(2)', ''].join('\n');
    const target = mount(await openProject({ 'm.py': text }, 'm.py'));
    const lines = text.split('\n');
    expect(rows(target).map((r) => q(r, '.ln').textContent)).toEqual(lines.map((_, i) => String(i + 1)));
    let state = EMPTY_STATE;
    lines.forEach((line, i) => {
      const result = highlightLine(line, 'python', state);
      state = result.state;
      const expected = document.createElement('code');
      expected.innerHTML = result.html;
      expect(q(row(target, i + 1), 'code.src').innerHTML).toBe(expected.innerHTML);
    });
    // the docstring's middle lines are strings because the state was carried
    expect(q(row(target, 4), '.src > .tok-string').textContent).toBe('still doc');
    // an empty line in a coloured block holds the highlighter's non-breaking space
    expect(q(row(target, 3), '.src').textContent).toBe('\u00a0');
    expect(q(row(target, 7), '.src').innerHTML).toBe('&nbsp;');
  });

  it('colours in the language of the open file', async () => {
    const target = mount(await openProject({ 'a.sql': 'select 1 -- note' }, 'a.sql'));
    expect(q(target, '.lang').textContent).toBe('sql');
    expect(q(row(target, 1), '.tok-comment').textContent).toBe('-- note');
  });

  it.each([
    // lines, rows shown, coloured, banner
    [3000, 3000, true, false],
    [3001, 3001, false, false],
    [6000, 6000, false, false],
    [6001, 6000, false, true],
  ])('a file of %i lines shows %i rows (coloured: %s, banner: %s)', async (n, shown, coloured, banner) => {
    // every third line empty, the others a keyword line the highlighter would colour
    const text = numbered(n, (i) => (i % 3 === 0 ? '' : `def f${i}(): return ${i}`));
    const target = mount(await openProject({ 'big.py': text }, 'big.py'));
    // Only the first screen is built; the gaps stand for the rest, row for row.
    expect(rows(target).length).toBeLessThan(200);
    expect(representedRows(target)).toBe(shown);
    expect(revealLine(target, shown + 1)).toBe(false);
    expect(revealLine(target, shown)).toBe(true);
    expect(q(rowOf(target, shown)!, '.ln').textContent).toBe(String(shown));
    expect(representedRows(target)).toBe(shown);
    const bannerEl = target.querySelector('.code > .code-banner');
    if (banner) {
      expect(target.querySelector('.code')?.firstElementChild).toBe(bannerEl);
      expect(bannerEl?.textContent).toMatch(
        /^Large file: showing first 6.000 of 6.001 lines\. You can still comment on shown lines\.$/,
      );
    } else {
      expect(bannerEl).toBeNull();
    }
    expect(target.querySelector('.tok-keyword') !== null).toBe(coloured);
    if (!coloured) {
      const blank = shown - (shown % 3);
      revealLine(target, blank);
      expect(q(rowOf(target, blank - 1)!, '.src').textContent).toBe(`def f${blank - 1}(): return ${blank - 1}`);
      expect(q(rowOf(target, blank)!, '.src').textContent).toBe(' '); // an empty plain line holds one space
    }
  });

  it('groups the digits of the banner whatever the default locale does', () => {
    expect(bannerText(39430)).toBe(
      `Large file: showing first ${(6000).toLocaleString(undefined, { useGrouping: true })} of ${(39430).toLocaleString(undefined, { useGrouping: true })} lines. You can still comment on shown lines.`,
    );
    expect(bannerText(39430)).toMatch(/first 6.000 of 39.430 lines/);
  });
});

describe('long lines', () => {
  const LONG = 25_000;
  const srcText = (r: HTMLElement) => {
    const src = q<HTMLElement>(r, '.src').cloneNode(true) as HTMLElement;
    src.querySelector('.more-chars')?.remove();
    return src.textContent;
  };
  /** The pane scrolled sideways until its right edge shows column `reach`, at 8 px a column. */
  function scrollSideways(target: HTMLElement, reach: number): void {
    const pane = q<HTMLElement>(target, '.code');
    // As wide as the pane is laid out: its gutter and its widest line's columns.
    const width = q<HTMLElement>(pane, '.rows-gap').style.minWidth;
    const [gutter, columns] = [/([\d.]+)px/, /([\d.]+)ch/].map((unit) => Number(unit.exec(width)![1]));
    const px = (n: number) => ({ configurable: true, get: () => n });
    Object.defineProperties(pane, {
      scrollLeft: px(gutter + (reach - 100) * 8),
      clientWidth: px(100 * 8),
      scrollWidth: px(gutter + columns * 8),
    });
    pane.dispatchEvent(new Event('scroll'));
  }

  it('cuts a line at the limit with a marker of what is left, grouping its digits', async () => {
    expect([moreCharsText(2_296_717), moreCharsText(1)]).toEqual(['… 2,296,717 more characters', '… 1 more characters']);
    const text = ['a'.repeat(LONG), 'b'.repeat(LONG_LINE_CHARS), '\t'.repeat(LONG), 'short'].join('\n');
    const target = mount(await openProject({ 'big.txt': text }, 'big.txt'));
    // Built as far as a few screens reach; a gap as wide as the rest holds its place until then.
    expect(srcText(row(target, 1))).toBe('a'.repeat(CUT_HEAD_CHARS));
    expect(q<HTMLElement>(row(target, 1), '.src > .cut-gap').style.width).toBe(`${LONG_LINE_CHARS - CUT_HEAD_CHARS}ch`);
    expect(q<HTMLElement>(row(target, 3), '.src > .cut-gap').style.width).toBe(`${8 * (LONG_LINE_CHARS - CUT_HEAD_CHARS)}ch`);
    expect(q(row(target, 1), '.src > button.more-chars').textContent).toBe('… 15,000 more characters');
    // A line of exactly the limit is whole.
    expect([srcText(row(target, 2))?.length, row(target, 2).querySelector('.more-chars')]).toEqual([LONG_LINE_CHARS, null]);
    // Scrolled sideways near the head's end, cut lines are built to the cut.
    scrollSideways(target, CUT_HEAD_CHARS - 600);
    expect(srcText(row(target, 1))).toBe('a'.repeat(CUT_HEAD_CHARS));
    scrollSideways(target, CUT_HEAD_CHARS - 400);
    expect([srcText(row(target, 1)), row(target, 1).querySelector('.cut-gap')]).toEqual(['a'.repeat(LONG_LINE_CHARS), null]);
    expect(q(row(target, 1), '.src > button.more-chars').textContent).toBe('… 15,000 more characters');
  });

  it.each<[string, string, boolean]>([
    ['a comment opened before the cut goes on in the next line', '/*' + 'a'.repeat(LONG), true],
    ['a comment opened after the cut is not coloured and not carried', 'x'.repeat(LONG_LINE_CHARS + 10) + '/*', false],
  ])('colours up to the cut: %s', async (_name, first, inComment) => {
    const target = mount(await openProject({ 'a.js': `${first}\nlet y = 1;` }, 'a.js'));
    const expected = document.createElement('code');
    expected.innerHTML = highlightLine(first.slice(0, CUT_HEAD_CHARS), 'javascript', EMPTY_STATE).html;
    expect(q(row(target, 1), '.src').innerHTML.startsWith(expected.innerHTML)).toBe(true);
    expect(row(target, 2).querySelector('.tok-comment') !== null).toBe(inComment);
    scrollSideways(target, LONG_LINE_CHARS);
    expected.innerHTML = highlightLine(first.slice(0, LONG_LINE_CHARS), 'javascript', EMPTY_STATE).html;
    expect(q(row(target, 1), '.src').innerHTML.startsWith(expected.innerHTML)).toBe(true);
  });

  it('shows the whole line on a click on the marker, selecting nothing, or on the key', async () => {
    const app = await openProject({ 'big.js': `${'x'.repeat(LONG)}\n${'y'.repeat(LONG)}` }, 'big.js');
    const target = mount(app);
    click(q(row(target, 1), '.more-chars'));
    expect([srcText(row(target, 1))?.length, row(target, 1).querySelector('.more-chars'), app.selection.value]).toEqual([LONG, null, null]);
    expect(app.statusMsg.value).toBe('Showing the whole of line 1 (25,000 characters)…');
    // The key acts on the cursor's line; a line already whole has nothing to show.
    codeKey(target, 'cursorDown');
    expect(showCursorLineWhole(target)).toBe(true);
    expect(srcText(row(target, 2))?.length).toBe(LONG);
    expect(showCursorLineWhole(target)).toBe(false);
  });

  it('keeps the whole line in the snippet of a comment on it', async () => {
    const line = 'z'.repeat(LONG);
    const app = await openProject({ 'big.txt': `${line}\nnext` }, 'big.txt');
    mount(app);
    app.selection.value = { start: 1, end: 2 };
    const comment = app.addCommentForSelection({ severity: 'should', body: 'minified', tags: [] });
    expect(comment?.snippet).toBe(`${line}\nnext`);
  });
});

describe('comment marks', () => {
  it('marks covered lines with the number of comments covering them', async () => {
    const app = await openProject({ 'a.py': numbered(12, (i) => `v = ${i}`), 'b.py': 'x' }, 'a.py');
    const target = mount(app);
    expect(target.querySelector('.has-comment')).toBeNull();
    app.review.addComment({ file: 'a.py', start: 5, end: 7 });
    app.review.addComment({ file: 'a.py', start: 7, end: 9 });
    app.review.addComment({ file: 'a.py', start: 11, end: 500 }); // runs past the file
    app.review.addComment({ file: 'b.py', start: 1, end: 12 }); // another file: no marks here
    // An outdated comment's lines are gone: it marks nothing.
    const gone = app.review.addComment({ file: 'a.py', start: 2, end: 3 });
    app.review.updateComment(gone.id, { anchor: 'outdated' });
    const expected: Record<number, number> = { 5: 1, 6: 1, 7: 2, 8: 1, 9: 1, 11: 1, 12: 1 };
    for (let line = 1; line <= 12; line++) {
      const r = row(target, line);
      const mark = q<HTMLElement>(r, '.cm');
      const count = expected[line] ?? 0;
      expect(r.classList.contains('has-comment'), `line ${line}`).toBe(count > 0);
      expect(mark.textContent).toBe(count > 0 ? '●' : '');
      expect(mark.getAttribute('title')).toBe(count > 0 ? `${count} comment(s)` : null);
    }
  });
});

describe('selecting lines', () => {
  it.each([
    ['a click selects one line', [[3, false]], { start: 3, end: 3 }],
    ['shift-click with no selection selects one line', [[5, true]], { start: 5, end: 5 }],
    ['shift-click extends downwards', [[10, false], [15, true]], { start: 10, end: 15 }],
    ['shift-click upwards anchors on the start', [[10, false], [15, true], [5, true]], { start: 5, end: 10 }],
    ['the next shift-click extends from the new start', [[10, false], [5, true], [8, true]], { start: 5, end: 8 }],
    ['a plain click inside a range collapses it', [[10, false], [15, true], [12, false]], { start: 12, end: 12 }],
  ] as [string, [number, boolean][], { start: number; end: number }][])('%s', async (_name, clicks, expected) => {
    const app = await openProject({ 'a.py': numbered(20, (i) => `v = ${i}`) }, 'a.py');
    const target = mount(app);
    for (const [line, shift] of clicks) click(q(row(target, line), '.src'), shift);
    expect(app.selection.value).toEqual(expected);
    const selected = rows(target)
      .filter((r) => r.classList.contains('sel'))
      .map((r) => Number(q(r, '.ln').textContent));
    expect(selected).toEqual(Array.from({ length: expected.end - expected.start + 1 }, (_, i) => expected.start + i));
    const composers = target.querySelectorAll('.inline-composer');
    expect(composers).toHaveLength(1);
    expect(row(target, expected.end).nextElementSibling).toBe(composers[0]);
  });

  it('a selection running past the shown lines marks the shown rows and opens no composer', async () => {
    const app = await openProject({ 'a.py': 'a\nb\nc\nd\ne' }, 'a.py');
    const target = mount(app);
    app.selection.value = { start: 4, end: 9 };
    expect(rows(target).map((r) => r.classList.contains('sel'))).toEqual([false, false, false, true, true]);
    expect(target.querySelector('.inline-composer')).toBeNull();
    expect(q(target, '.sel-info').textContent).toBe('lines 4–9 selected');
  });

  it('opening another file clears the selection and the composer', async () => {
    const app = await openProject({ 'a.py': 'a\nb', 'b.py': 'c' }, 'a.py');
    const target = mount(app);
    click(row(target, 2));
    expect(target.querySelector('.inline-composer')).not.toBeNull();
    await app.openFile('b.py');
    expect(target.querySelector('.inline-composer')).toBeNull();
    expect(q(target, '.path').textContent).toBe('b.py');
  });

  it.each<[string, (app: AppModule, target: HTMLElement) => Promise<unknown> | void, { start: number; end: number }]>([
    ['the range is extended with shift-click', (_app, target) => click(row(target, 4), true), { start: 2, end: 4 }],
    ['another line is clicked', (_app, target) => click(row(target, 3)), { start: 3, end: 3 }],
    ['a jump selects another range', (app) => {
      app.selection.value = { start: 1, end: 1 };
    }, { start: 1, end: 1 }],
    ['a jump goes to another file', async (app) => {
      await app.openFile('b.py');
      app.selection.value = { start: 1, end: 1 };
    }, { start: 1, end: 1 }],
    ['the Plans view came and went', (app, target) => {
      app.paneMode.value = 'plans';
      target.replaceChildren();
      app.paneMode.value = 'files';
      app.selection.value = { ...(app.selection.peek() ?? { start: 0, end: 0 }) };
    }, { start: 2, end: 2 }],
    ['the open file is clicked again in the tree', (app) => app.openFile('a.py'), { start: 2, end: 2 }],
  ])('keeps the typed text, tags and severity when %s', async (_n, change, range) => {
    const app = await openProject({ 'a.py': 'a\nb\nc\nd', 'b.py': 'x' }, 'a.py');
    const target = mount(app);
    click(row(target, 2));
    q<HTMLTextAreaElement>(target, '.ic-body').value = 'Half a thought';
    q<HTMLTextAreaElement>(target, '.ic-body').dispatchEvent(new Event('input', { bubbles: true }));
    q<HTMLInputElement>(target, '.ic-tags').value = 'orm';
    q<HTMLInputElement>(target, '.ic-tags').dispatchEvent(new Event('input', { bubbles: true }));
    q<HTMLSelectElement>(target, '.ic-sev').value = 'must-fix';
    q<HTMLSelectElement>(target, '.ic-sev').dispatchEvent(new Event('change', { bubbles: true }));
    await change(app, target);
    if (target.querySelector('.inline-composer') === null) renderCodeView(target, app);
    expect(app.selection.value).toEqual(range);
    expect([
      q<HTMLTextAreaElement>(target, '.ic-body').value,
      q<HTMLInputElement>(target, '.ic-tags').value,
      q<HTMLSelectElement>(target, '.ic-sev').value,
    ]).toEqual(['Half a thought', 'orm', 'must-fix']);
    // Cancel lets the text go; the next composer starts empty.
    q<HTMLButtonElement>(target, '.ic-cancel').click();
    click(row(target, 1));
    expect(q<HTMLTextAreaElement>(target, '.ic-body').value).toBe('');
  });
});

describe('changes in place', () => {
  type Step =
    | ['click', number]
    | ['shift', number]
    | ['comment', number, number]
    | ['uncomment', number]
    | ['select', number, number]
    | ['close'];

  async function run(app: AppModule, target: HTMLElement, steps: Step[]): Promise<void> {
    for (const step of steps) {
      if (step[0] === 'click' || step[0] === 'shift') {
        revealLine(target, step[1]); // scrolled to, as a user would
        click(q(row(target, step[1]), '.src'), step[0] === 'shift');
      }
      else if (step[0] === 'comment') app.review.addComment({ file: 'a.py', start: step[1], end: step[2] });
      else if (step[0] === 'uncomment') app.review.removeComment(app.review.comments.value[step[1]].id);
      else if (step[0] === 'select') app.selection.value = { start: step[1], end: step[2] };
      else app.selection.value = null;
      await Promise.resolve();
    }
  }

  it.each<[string, Step[]]>([
    ['a click', [['click', 4]]],
    ['a click, then a shift-click below and above', [['click', 10], ['shift', 14], ['shift', 3]]],
    ['a click inside the range and one outside', [['click', 5], ['shift', 9], ['click', 7], ['click', 40]]],
    ['comments added under a selection', [['click', 6], ['comment', 5, 8], ['comment', 8, 8], ['shift', 12]]],
    ['a comment removed', [['comment', 2, 4], ['comment', 3, 30], ['click', 3], ['uncomment', 0]]],
    ['a selection closed', [['click', 2], ['shift', 5], ['close']]],
    ['a selection running past the file', [['select', 55, 90]]],
    ['a jump far down and a click back up', [['select', 180, 184], ['click', 2]]],
  ])('after %s the view equals a fresh render of the same state', async (_name, steps) => {
    const app = await openProject({ 'a.py': numbered(200, (i) => (i % 4 ? `x${i} = "${i}"  # n` : '')) }, 'a.py');
    const target = mount(app);
    await run(app, target, steps);
    const fresh = document.createElement('div');
    document.body.append(fresh);
    renderCodeView(fresh, app);
    await Promise.resolve();
    // The same rows near the top in both (a jump may have moved one window away).
    for (const view of [target, fresh]) revealLine(view, 1);
    // The line cursor is the view's own history, not the app's state.
    const noCursor = (el: HTMLElement) => el.innerHTML.replace(/ cursor"/g, '"').replace(/ aria-current="true"/g, '');
    expect(noCursor(target)).toBe(noCursor(fresh));
    fresh.remove();
  });

  it('touches only the rows entering or leaving the range, the composer and the header', async () => {
    const app = await openProject({ 'a.py': numbered(60, (i) => `v = ${i}`) }, 'a.py');
    const target = mount(app);
    click(row(target, 10));
    const before = rows(target);
    const oldComposer = q(target, '.inline-composer');
    const seen = new MutationObserver(() => {});
    seen.observe(target, { subtree: true, childList: true, attributes: true, characterData: true });
    click(row(target, 14), true);
    const records = seen.takeRecords();
    seen.disconnect();
    // Every row is the element it was.
    expect(rows(target)).toEqual(before);
    const changedRows = new Set(
      records.filter((r) => r.type === 'attributes').map((r) => Number(q(r.target as Element, '.ln').textContent)),
    );
    expect([...changedRows].sort((a, b) => a - b)).toEqual([11, 12, 13, 14]);
    const added = records.flatMap((r) => [...r.addedNodes]) as Element[];
    const removed = records.flatMap((r) => [...r.removedNodes]) as Element[];
    expect(added.map((n) => n.className)).toEqual(['sel-info', 'inline-composer']);
    expect(removed.map((n) => n.className)).toEqual(['sel-info', 'inline-composer']);
    expect(removed[1]).toBe(oldComposer);
    expect(row(target, 14).nextElementSibling).toBe(q(target, '.inline-composer'));
  });

  it('changes only the marks of the rows a comment covers, and keeps the composer and its text', async () => {
    const app = await openProject({ 'a.py': numbered(60, (i) => `v = ${i}`) }, 'a.py');
    const target = mount(app);
    click(row(target, 30));
    const body = q<HTMLTextAreaElement>(target, '.ic-body');
    body.value = 'half written';
    const seen = new MutationObserver(() => {});
    seen.observe(target, { subtree: true, childList: true, attributes: true, characterData: true });
    app.review.addComment({ file: 'a.py', start: 5, end: 7 });
    const touched = new Set(seen.takeRecords().map((r) => (r.target as Element).closest?.('.cl') ?? r.target.parentElement?.closest('.cl')));
    seen.disconnect();
    expect([...touched].map((r) => q(r as Element, '.ln').textContent)).toEqual(['5', '6', '7']);
    expect(q(target, '.ic-body')).toBe(body);
    expect(body.value).toBe('half written');
  });

  it('keeps the row under the composer built while the user scrolls far away, and jumps to a range', async () => {
    const app = await openProject({ 'a.py': numbered(3000, (i) => `v = ${i}`) }, 'a.py');
    const target = mount(app);
    click(row(target, 5));
    const composerBox = q(target, '.inline-composer');
    revealLine(target, 2500);
    expect(rowOf(target, 2500)).toBeDefined();
    expect(rowOf(target, 6)).toBeUndefined();
    expect(row(target, 5).nextElementSibling).toBe(composerBox);
    expect(representedRows(target)).toBe(3000);

    // A jump (as from a comment card) builds the range and focuses the composer below it.
    app.selection.value = { start: 2900, end: 2904 };
    await Promise.resolve();
    expect(composerBox.isConnected).toBe(false);
    const jumped = q(target, '.inline-composer');
    expect(row(target, 2904).nextElementSibling).toBe(jumped);
    expect(rowOf(target, 2900)?.className).toBe('cl sel cursor');
    expect(document.activeElement).toBe(q(jumped, '.ic-body'));
    expect(representedRows(target)).toBe(3000);
  });

  it('has one click listener for all rows', async () => {
    const app = await openProject({ 'a.py': numbered(40, (i) => `v = ${i}`) }, 'a.py');
    const target = mount(app);
    const block = q<HTMLElement>(target, '.code');
    const spy = vi.spyOn(block, 'addEventListener');
    revealLine(target, 40);
    click(row(target, 40));
    expect(spy).not.toHaveBeenCalled();
    expect(app.selection.value).toEqual({ start: 40, end: 40 });
  });
});

/** A file of 20 lines open with `selection` made, and the composer's parts. */
describe('a large file, its head first', () => {
  /** A folder whose reads of `path` answer its first `headChars` first, and its whole text when `release` is called. */
  async function headFirst(path: string, text: string, headChars: number, gone = false) {
    let release = () => {};
    const whole = new Promise<void>((resolve) => (release = resolve));
    const bridge = folderBridge({ [path]: text });
    const all = splitLines(text);
    const head = text.slice(0, headChars);
    const last = splitLines(head).length;
    const readFile = bridge.readFile;
    bridge.readFileHead = async (root, p) =>
      p === path
        ? { text: head, whole: false, lines: all.length, lastLength: all[last - 1].length }
        : { text: await readFile(root, p), whole: true, lines: 0, lastLength: 0 };
    bridge.readFile = async (root, p) => {
      await whole;
      if (gone && p === path) throw 'No such file or directory (os error 2)';
      return readFile(root, p);
    };
    const app = createApp({ bridge, review: createReview() });
    await app.openFolder();
    const target = mount(app);
    const opened = app.openFile(path);
    await vi.waitFor(() => expect(app.partialText.value).not.toBeNull());
    return { app, target, opened, release };
  }

  const srcText = (r: HTMLElement) => q(r, '.src').firstChild?.textContent ?? '';

  it('lays the whole file out from the head, then fills it in place', async () => {
    const text = ['a = 1', 'y'.repeat(LONG_LINE_CHARS + 500), ...numbered(6_998, (i) => `v = ${i}`).split('\n')].join('\n');
    const { app, target, opened, release } = await headFirst('big.py', text, 6 + LONG_LINE_CHARS + 500 + 3);
    const block = q<HTMLElement>(target, '.code');
    // The banner, the count and the cut line's marker are the whole file's.
    expect(q(target, '.code-banner').textContent).toBe(bannerText(7_000));
    expect(block.getAttribute('aria-label')).toBe('big.py, 7000 lines');
    expect(q(row(target, 2), '.more-chars').textContent).toBe('… 500 more characters');
    expect(app.statusMsg.value).toBe('big.py — 7000 lines');
    expect(srcText(row(target, 3))).toBe(' ');
    const cutRow = q(row(target, 2), '.src').firstChild;
    // A comment begun on the head is added with the whole text.
    app.selection.value = { start: 2, end: 3 };
    q<HTMLTextAreaElement>(target, '.ic-body').value = 'minified';
    click(q(target, '.ic-add'));
    expect(app.review.comments.value).toEqual([]);
    release();
    await opened;
    await vi.waitFor(() => expect(app.review.comments.value).toHaveLength(1));
    expect(app.review.comments.value[0].snippet).toBe(`${'y'.repeat(LONG_LINE_CHARS + 500)}\nv = 1`);
    expect([app.partialText.value, q(target, '.code')]).toEqual([null, block]);
    expect(srcText(row(target, 3))).toBe('v = 1');
    // The head's rows are kept as they were built.
    expect(q(row(target, 2), '.src').firstChild).toBe(cutRow);
    expect(q(row(target, 2), '.more-chars').textContent).toBe('… 500 more characters');
  });

  it('still takes the whole text in when a file asked for meanwhile cannot be read', async () => {
    const { app, target, opened, release } = await headFirst('big.py', numbered(9_000, (i) => `v = ${i}`), 1_000);
    await app.openFile('missing.py');
    expect(app.statusMsg.value).toBe('Open missing.py failed: No such file or directory (os error 2)');
    release();
    await opened;
    expect([app.currentPath.value, app.partialText.value, app.currentLines.value.length]).toEqual(['big.py', null, 9_000]);
    const built = rows(target).map((r) => [q(r, '.ln').textContent, srcText(r)]);
    expect(built.length).toBeGreaterThan(0);
    expect(built.every(([n, text]) => text === `v = ${n}`)).toBe(true);
  });

  it('takes the head back when the rest cannot be read', async () => {
    const { app, target, opened, release } = await headFirst('gone.py', numbered(9_000, (i) => `v = ${i}`), 1_000, true);
    expect(target.querySelector('.code')).not.toBeNull();
    release();
    await opened;
    expect([app.currentPath.value, app.partialText.value, app.currentLines.value]).toEqual([null, null, []]);
    expect(app.statusMsg.value).toBe('Open gone.py failed: No such file or directory (os error 2)');
    expect(target.querySelector('.placeholder')).not.toBeNull();
  });
});

async function withComposer(selection: { start: number; end: number }, lines = numbered(20, (i) => `v = ${i}`)) {
  const app = await openProject({ 'src/a.py': lines }, 'src/a.py');
  const target = mount(app);
  app.selection.value = selection;
  const box = q<HTMLElement>(target, '.inline-composer');
  return {
    app,
    target,
    box,
    severity: q<HTMLSelectElement>(box, 'select.ic-sev'),
    tags: q<HTMLInputElement>(box, 'input.ic-tags'),
    body: q<HTMLTextAreaElement>(box, 'textarea.ic-body'),
    ground: q<HTMLInputElement>(box, 'input.ic-ground'),
    add: q<HTMLButtonElement>(box, 'button.ic-add'),
    cancel: q<HTMLButtonElement>(box, 'button.ic-cancel'),
  };
}

type Composer = Awaited<ReturnType<typeof withComposer>>;

describe('composer', () => {
  it.each([
    [{ start: 3, end: 3 }, 'Comment on line 3'],
    [{ start: 3, end: 5 }, 'Comment on lines 3–5'],
  ])('for %j has its head, fields and actions', async (selection, head) => {
    const c = await withComposer(selection);
    expect(q(c.box, '.ic-head').textContent).toBe(head);
    expect(c.severity.className).toBe('input ic-sev');
    expect([...c.severity.options].map((o) => [o.value, o.textContent])).toEqual([
      ['must-fix', 'Must fix'],
      ['should', 'Should'],
      ['question', 'Question'],
      ['note', 'Note'],
    ]);
    expect(c.severity.value).toBe('should');
    expect(c.severity.parentElement?.className).toBe('ic-row');
    expect(c.tags.className).toBe('input ic-tags');
    expect(c.tags.placeholder).toBe('tags: security, orm');
    expect(c.tags.getAttribute('spellcheck')).toBe('false');
    expect(c.body.className).toBe('input area ic-body');
    expect(c.body.rows).toBe(3);
    expect(c.body.placeholder).toBe('What should the agent fix or check here?');
    expect(c.ground.type).toBe('checkbox');
    expect(c.ground.checked).toBe(true);
    expect(c.ground.parentElement?.className).toBe('ground-inline');
    expect(c.ground.parentElement?.textContent).toBe(' ground with RAG');
    const actions = q<HTMLElement>(c.box, '.ic-actions');
    expect([...actions.children].map((e) => e.className)).toEqual([
      'ground-inline',
      'spacer',
      'btn small ic-cancel',
      'btn small accent ic-add',
    ]);
    expect([c.cancel.textContent, c.add.textContent]).toEqual(['Cancel', 'Add comment']);
  });

  it('puts the keyboard focus in the body once the view is in place', async () => {
    const c = await withComposer({ start: 2, end: 2 });
    await Promise.resolve();
    expect(document.activeElement).toBe(c.body);
  });

  it('adds a comment with the chosen severity, trimmed body and split tags, then closes', async () => {
    const c = await withComposer({ start: 2, end: 4 });
    c.severity.value = 'must-fix';
    c.tags.value = ' Perf, ,perf ,SQL,';
    c.body.value = '  Bound this query.\n  ';
    c.ground.checked = false;
    click(c.add);
    expect(c.app.review.comments.value).toEqual([
      expect.objectContaining({
        file: 'src/a.py',
        language: 'python',
        range: { start: 2, end: 4 },
        snippet: 'v = 2\nv = 3\nv = 4',
        severity: 'must-fix',
        body: 'Bound this query.',
        tags: ['Perf', 'perf', 'SQL'],
        ragContext: [],
      }),
    ]);
    expect(c.app.selection.value).toBeNull();
    expect(c.target.querySelector('.inline-composer')).toBeNull();
    // unchecked: no grounding was started
    expect(c.app.busy.value).toBe('');
    // the new comment marks its lines
    expect(rows(c.target).filter((r) => r.classList.contains('has-comment'))).toHaveLength(3);
  });

  it('gives the tags a and b for "a, ,b"', async () => {
    const c = await withComposer({ start: 1, end: 1 });
    c.tags.value = 'a, ,b';
    c.body.value = 'x';
    c.ground.checked = false;
    click(c.add);
    expect(c.app.review.comments.value[0].tags).toEqual(['a', 'b']);
  });

  it.each([[''], ['   \n\t ']])('does nothing but focus the body when the body is %j', async (body) => {
    const c = await withComposer({ start: 2, end: 3 });
    c.body.value = body;
    c.tags.focus();
    click(c.add);
    expect(c.app.review.comments.value).toEqual([]);
    expect(c.app.selection.value).toEqual({ start: 2, end: 3 });
    expect(document.activeElement).toBe(c.body);
    expect(c.box.isConnected).toBe(true);
  });

  it.each([
    ['Ctrl+Enter', 1, { key: 'Enter', ctrlKey: true }],
    ['Cmd+Enter', 1, { key: 'Enter', metaKey: true }],
    ['Enter alone', 0, { key: 'Enter' }],
  ])('%s in the body adds %i comment(s)', async (_name, added, init) => {
    const c = await withComposer({ start: 2, end: 2 });
    c.body.value = 'Check this.';
    c.ground.checked = false;
    key(c.body, init);
    expect(c.app.review.comments.value).toHaveLength(added);
    expect(c.app.selection.value).toEqual(added ? null : { start: 2, end: 2 });
  });

  it.each([
    ['Cancel', true, (c: Composer) => click(c.cancel)],
    ['Escape in the body', true, (c: Composer) => key(c.body, { key: 'Escape' })],
    ['Escape in the tags field', false, (c: Composer) => key(c.tags, { key: 'Escape' })],
    ['a click inside the composer', false, (c: Composer) => click(c.body)],
    ['Ctrl+Enter in the tags field', false, (c: Composer) => key(c.tags, { key: 'Enter', ctrlKey: true })],
  ])('%s closes the composer: %s', async (_name, closes, act) => {
    const c = await withComposer({ start: 6, end: 8 });
    c.body.value = 'text';
    act(c);
    expect(c.app.review.comments.value).toEqual([]);
    expect(c.app.selection.value).toEqual(closes ? null : { start: 6, end: 8 });
    expect(c.target.querySelector('.inline-composer') !== null).toBe(!closes);
  });

  it('keeps clicks inside the composer from going further up the document', async () => {
    const c = await withComposer({ start: 6, end: 8 });
    const reached = vi.fn();
    c.target.addEventListener('click', reached);
    for (const part of [c.box, c.body, c.severity, c.ground.parentElement as HTMLElement]) click(part);
    expect(reached).not.toHaveBeenCalled();
    click(q(row(c.target, 2), '.ln'));
    expect(reached).toHaveBeenCalledTimes(1);
  });

  describe('grounding', () => {
    let rag: RagService;
    beforeAll(async () => {
      rag = await startRagService({ hits: TWO_HITS });
    });
    afterAll(() => rag.close());
    afterEach(() => rag.reset());

    it('asks the knowledge service with the body and the first 400 characters of the snippet', async () => {
      const long = 'x'.repeat(300);
      const c = await withComposer({ start: 1, end: 2 }, `${long}\n${'y'.repeat(300)}\nz`);
      c.app.ragUrl.value = rag.url;
      c.body.value = ' Too long. ';
      click(c.add);
      const [comment] = c.app.review.comments.value;
      await vi.waitFor(() => expect(c.app.review.comments.value[0].ragContext).toHaveLength(2));
      const searches = rag.requests.filter((r) => r.path === '/v1/search');
      expect(searches).toHaveLength(1);
      const sent = JSON.parse(searches[0].body) as { query: string };
      expect(sent.query).toBe(`Too long.\n${comment.snippet.slice(0, 400)}`);
      expect(sent.query).toBe(`Too long.\n${long}\n${'y'.repeat(99)}`);
    });

    it('makes no grounding request when the box is unchecked', async () => {
      const c = await withComposer({ start: 1, end: 1 });
      c.app.ragUrl.value = rag.url;
      c.body.value = 'No grounding.';
      c.ground.checked = false;
      click(c.add);
      // a started grounding would have set busy at once
      expect(c.app.busy.value).toBe('');
      expect(c.app.review.comments.value).toHaveLength(1);
      // A request the unchecked add had started would reach the service
      // before this later, checked one.
      c.app.selection.value = { start: 2, end: 2 };
      const again = q<HTMLElement>(c.target, '.inline-composer');
      q<HTMLTextAreaElement>(again, 'textarea.ic-body').value = 'Grounded.';
      click(q(again, 'button.ic-add'));
      await vi.waitFor(() => expect(rag.requests).not.toEqual([]));
      await vi.waitFor(() => expect(c.app.review.comments.value[1].ragContext).toHaveLength(2));
      expect(rag.requests.map((r) => JSON.parse(r.body).query)).toEqual([`Grounded.\n${c.app.snippetFor(2, 2)}`]);
    });
  });
});

describe('line cursor', () => {
  it('a move touches only the two rows whose state changes', async () => {
    // Short enough that every row is built: jsdom lays nothing out, so any scroll would re-window.
    const app = await openProject({ 'a.py': numbered(60, (i) => `x${i}`) }, 'a.py');
    const target = mount(app);
    codeKey(target, 'cursorDown');
    const changed = new Set<Node>();
    const observer = new MutationObserver((records) => records.forEach((r) => changed.add(r.target)));
    observer.observe(target, { subtree: true, childList: true, attributes: true, characterData: true });
    codeKey(target, 'cursorDown');
    await Promise.resolve();
    observer.disconnect();
    expect([...changed]).toEqual([row(target, 2), row(target, 3)]);
    expect(row(target, 3).className).toBe('cl cursor');
  });

  it('scrolls to a line whose row is not built and puts the cursor there', async () => {
    const app = await openProject({ 'a.py': numbered(3000, (i) => `x${i}`) }, 'a.py');
    const target = mount(app);
    expect(rowOf(target, 3000)).toBeUndefined();
    expect(codeKey(target, 'lastLine')).toBe(true);
    expect(row(target, 3000).className).toBe('cl cursor');
    expect(target.querySelectorAll('.cl.cursor')).toHaveLength(1);
  });

  it('answers false with no file open', async () => {
    const target = mount(await openProject({ 'a.py': 'x' }));
    expect(codeKey(target, 'cursorDown')).toBe(false);
  });

  it('is one focusable region named by its file, whose cursor row stays built and current, with moves read out', async () => {
    const region = document.createElement('div');
    region.id = 'announce';
    document.body.append(region);
    try {
      const app = await openProject({ 'a.py': numbered(3000, (i) => `x${i}`) }, 'a.py');
      const target = mount(app);
      // Where the page puts the code view, which Esc hands the keys back to.
      target.id = 'center';
      const block = q<HTMLElement>(target, '.code');
      expect([block.tabIndex, block.getAttribute('role'), block.getAttribute('aria-label')]).toEqual([0, 'region', 'a.py, 3000 lines']);
      expect(codeKey(target, 'lastLine')).toBe(true);
      expect(region.textContent).toBe(`Line 3000 of 3000: ${app.currentLines.value[2999]}`);
      expect([...target.querySelectorAll('[aria-current]')]).toEqual([row(target, 3000)]);
      // The window goes back to the top; the cursor's row is kept.
      revealLine(target, 1);
      expect(rowOf(target, 3000)?.getAttribute('aria-current')).toBe('true');
      codeKey(target, 'extendUp');
      expect(region.textContent).toBe('Lines 2999–3000 selected');
      // A composer closed with Esc gives the keys back to the code.
      block.focus();
      codeKey(target, 'compose');
      await Promise.resolve();
      const body = q<HTMLTextAreaElement>(target, '.ic-body');
      expect(document.activeElement).toBe(body);
      expect(body.getAttribute('aria-labelledby')).toBe(q(target, '.ic-head').id);
      key(body, { key: 'Escape' });
      expect(document.activeElement).toBe(block);
    } finally {
      region.remove();
    }
  });
});
