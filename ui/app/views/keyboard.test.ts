// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { AppModule } from '../state';
import { workbenchFor } from '../workbench';
import { mountFrame } from './frame';
import { installKeyboard } from './keyboard';
import { openFolderApp } from './testing';

const FILES = { 'a.py': 'a1\na2\n', 'src/b.py': 'b1\nb2\nb3\n' };

let app: AppModule;
let root: HTMLElement;
let uninstall: () => void;

const key = (k: string, init: KeyboardEventInit = {}, target: Element = document.activeElement ?? document.body) => {
  const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event.defaultPrevented;
};
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(async () => {
  document.body.innerHTML = '<div id="app"></div>';
  root = document.getElementById('app') as HTMLElement;
  app = await openFolderApp(FILES);
  workbenchFor(app, { searchText: async () => ({ results: [], capped: false }) });
  mountFrame(root, app, app.review);
  uninstall = installKeyboard(document, root, app);
});
afterEach(() => {
  uninstall();
  document.body.replaceChildren();
});

describe('global keys', () => {
  it('n and p jump between comments; ] and [ between files', async () => {
    app.review.addComment({ file: 'src/b.py', start: 2, end: 3, body: 'b' });
    app.review.addComment({ file: 'a.py', start: 1, body: 'a' });
    expect(key('n')).toBe(true);
    await settle();
    expect([app.currentPath.value, app.selection.value]).toEqual(['a.py', { start: 1, end: 1 }]);
    (document.activeElement as HTMLElement | null)?.blur();
    key('n');
    await settle();
    expect([app.currentPath.value, app.selection.value]).toEqual(['src/b.py', { start: 2, end: 3 }]);
    (document.activeElement as HTMLElement | null)?.blur();
    key(']');
    await settle();
    expect([app.currentPath.value, app.selection.value]).toEqual(['a.py', null]);
    key('[');
    await settle();
    expect(app.currentPath.value).toBe('src/b.py');
  });

  it('single keys stay quiet while focus is in a text field; Ctrl chords still work', async () => {
    app.review.addComment({ file: 'a.py', start: 1, body: 'a' });
    const filter = root.querySelector('.filter') as HTMLInputElement;
    filter.focus();
    for (const k of ['n', ']', '?']) expect(key(k)).toBe(false);
    await settle();
    expect(app.currentPath.value).toBeNull();
    expect(workbenchFor(app).nav.sheetOpen.value).toBe(false);
    const { layout } = workbenchFor(app);
    expect(key('\\', { ctrlKey: true }, filter)).toBe(true);
    expect(layout.sideShown.value || layout.drawerOpen.value).toBe(layout.windowWidth.value < 1200);
    expect(key('p', { ctrlKey: true }, filter)).toBe(true);
    expect(workbenchFor(app).nav.quickOpen.value).toBe(true);
    workbenchFor(app).nav.quickOpen.value = false;
  });

  it('Esc in the filter hands the keys back to the file list, where single keys work again', () => {
    const filter = root.querySelector('.filter') as HTMLInputElement;
    filter.focus();
    key('Escape', {}, filter);
    expect(document.activeElement?.closest('#tree')).not.toBeNull();
    expect(key('?', { shiftKey: true })).toBe(true);
    expect(workbenchFor(app).nav.sheetOpen.value).toBe(true);
  });

  it('? opens the sheet of every shortcut and Esc closes it', () => {
    key('?', { shiftKey: true });
    const sheet = root.querySelector('#shortcut-sheet') as HTMLElement;
    expect(sheet.closest<HTMLElement>('.overlay')?.hidden).toBe(false);
    expect([...sheet.querySelectorAll('h3')].map((h) => h.textContent)).toEqual([
      'Anywhere',
      'Code view',
      'Quick open and search results',
      'In a text field',
    ]);
    expect(sheet.textContent).toContain('Find in the file');
    key('Escape');
    expect(sheet.closest<HTMLElement>('.overlay')?.hidden).toBe(true);
  });

  it('Ctrl+P opens quick open in its field; Ctrl+Shift+F goes to the search field', () => {
    expect(key('p', { ctrlKey: true })).toBe(true);
    expect((document.activeElement as HTMLElement).id).toBe('quick-open');
    key('Escape');
    expect(workbenchFor(app).nav.quickOpen.value).toBe(false);
    key('F', { ctrlKey: true, shiftKey: true });
    expect(app.paneMode.value).toBe('search');
    expect((document.activeElement as HTMLElement).id).toBe('search-query');
    expect(root.querySelector('#tab-search')?.classList.contains('active')).toBe(true);
  });
});

describe('code view keys', () => {
  const center = () => root.querySelector('#center') as HTMLElement;
  const classes = (line: number) => center().querySelectorAll('.code > .cl')[line - 1]?.className;
  const cursorLine = () => {
    const rows = [...center().querySelectorAll('.code > .cl')];
    return rows.findIndex((r) => r.classList.contains('cursor')) + 1;
  };

  it('move the cursor, extend a selection and open the composer on it', async () => {
    await app.openFile('src/b.py');
    expect(cursorLine()).toBe(1);
    expect(key('j')).toBe(true);
    expect(key('ArrowDown')).toBe(true);
    expect(cursorLine()).toBe(3);
    key('k');
    key('ArrowUp', { shiftKey: true });
    expect([cursorLine(), classes(1), classes(2)]).toEqual([1, 'cl sel cursor', 'cl sel']);
    expect(app.selection.value).toBeNull();
    expect(center().querySelector('.sel-info')?.textContent).toBe('lines 1–2 selected');
    key('Enter');
    expect(app.selection.value).toEqual({ start: 1, end: 2 });
    await settle();
    expect(document.activeElement?.classList.contains('ic-body')).toBe(true);
    // In the composer the keys are its own.
    expect(key('j')).toBe(false);
    expect(cursorLine()).toBe(1);
  });

  it('G, g and c; Esc clears the selection and closes an empty composer, never a written one', async () => {
    await app.openFile('src/b.py');
    key('G', { shiftKey: true });
    expect(cursorLine()).toBe(4);
    key('g');
    key('J', { shiftKey: true });
    key('Escape');
    expect([cursorLine(), classes(1), classes(2)]).toEqual([2, 'cl', 'cl cursor']);
    key('c');
    await settle();
    expect(app.selection.value).toEqual({ start: 2, end: 2 });
    const body = document.activeElement as HTMLTextAreaElement;
    body.value = 'keep me';
    body.blur();
    key('Escape');
    expect(app.selection.value).toEqual({ start: 2, end: 2 });
    body.value = '';
    key('Escape');
    expect(app.selection.value).toBeNull();
  });

  it('a jump to a comment puts the cursor on its first line', async () => {
    app.review.addComment({ file: 'src/b.py', start: 3, end: 4, body: 'b' });
    key('n');
    await settle();
    (document.activeElement as HTMLElement | null)?.blur();
    expect(cursorLine()).toBe(3);
  });

  it('leave Esc to an open overlay first', async () => {
    await app.openFile('src/b.py');
    key('J', { shiftKey: true });
    key('?', { shiftKey: true });
    key('Escape');
    expect(workbenchFor(app).nav.sheetOpen.value).toBe(false);
    expect(classes(1)).toBe('cl sel');
    expect(key('j')).toBe(true);
  });
});

describe('find in the file', () => {
  const LONG = Array.from({ length: 5000 }, (_, i) => (i % 1000 === 499 ? `x = Needle(${i + 1})` : `y = ${i + 1}`)).join('\n');
  const center = () => root.querySelector('#center') as HTMLElement;
  const field = () => center().querySelector('.find-field') as HTMLInputElement;
  const count = () => center().querySelector('.find-count')?.textContent;
  const type = (text: string) => {
    field().value = text;
    field().dispatchEvent(new Event('input'));
  };

  beforeEach(async () => {
    uninstall();
    document.body.innerHTML = '<div id="app"></div>';
    root = document.getElementById('app') as HTMLElement;
    app = await openFolderApp({ 'big.py': LONG });
    workbenchFor(app, { searchText: async () => ({ results: [], capped: false }) });
    mountFrame(root, app, app.review);
    uninstall = installKeyboard(document, root, app);
    await app.openFile('big.py');
  });

  it('counts and reaches a match past the cut of a long line, showing the line whole', async () => {
    await app.openFile('big.py');
    const long = `${'a'.repeat(12_000)} Needle ${'b'.repeat(5_000)}`;
    app.currentLines.value = [long, ...app.currentLines.peek().slice(1)];
    key('f', { ctrlKey: true });
    type('needle');
    expect(count()).toBe('1/6');
    const first = center().querySelector('.code > .cl') as HTMLElement;
    expect([first.querySelector('.more-chars'), center().querySelector('mark.find-hit.current')?.textContent]).toEqual([null, 'Needle']);
  });

  it('marks a match inside the cut but past what a cut line builds first', async () => {
    const long = `${'a'.repeat(6_000)} Needle ${'b'.repeat(12_000)}`;
    app.currentLines.value = [long, ...app.currentLines.peek().slice(1)];
    key('f', { ctrlKey: true });
    type('needle');
    const first = center().querySelector('.code > .cl') as HTMLElement;
    expect([first.querySelector('.more-chars')?.textContent, first.querySelector('.cut-gap'), first.querySelector('mark.find-hit')?.textContent]).toEqual([
      '… 8,008 more characters',
      null,
      'Needle',
    ]);
  });

  it('finds matches in rows not yet built and marks them as they are built', () => {
    expect(key('f', { ctrlKey: true })).toBe(true);
    expect(document.activeElement).toBe(field());
    expect(center().children[1].className).toBe('find-bar');
    type('needle');
    expect(count()).toBe('1/5');
    const marked = () => [...center().querySelectorAll('mark.find-hit.current')].map((m) => m.closest('.cl')?.firstChild?.textContent);
    expect(marked()).toEqual(['500']);
    expect(center().querySelector('.code > .cl.cursor')?.firstChild?.textContent).toBe('500');
    // Enter goes on through rows that were not built when the query was typed.
    for (let i = 0; i < 3; i++) key('Enter', {}, field());
    expect([count(), marked()]).toEqual(['4/5', ['3500']]);
    expect(center().querySelector('mark.find-hit.current')?.textContent).toBe('Needle');
    key('Enter', {}, field());
    key('Enter', {}, field());
    expect([count(), marked()]).toEqual(['1/5', ['500']]);
    key('Enter', { shiftKey: true }, field());
    expect([count(), marked()]).toEqual(['5/5', ['4500']]);
  });

  it('is case-insensitive until the case toggle; Esc closes and drops the marks', () => {
    key('f', { ctrlKey: true });
    type('needle');
    (center().querySelector('.find-case') as HTMLButtonElement).click();
    expect(count()).toBe('No results');
    type('Needle');
    expect(count()).toBe('1/5');
    key('Escape', {}, field());
    expect(center().querySelector('.find-bar')).toBeNull();
    expect(center().querySelector('mark')).toBeNull();
    // The keys are the code view's again.
    expect(key('j')).toBe(true);
  });
});

describe('code view keys beside controls', () => {
  it('leave Enter to a focused button', async () => {
    await app.openFile('src/b.py');
    const button = root.querySelector('button') as HTMLButtonElement;
    button.focus();
    expect(key('Enter')).toBe(false);
    expect(app.selection.value).toBeNull();
    // Keys a button has no use for still move the cursor.
    expect(key('j')).toBe(true);
    button.blur();
    expect(key('Enter')).toBe(true);
    expect(app.selection.value).toEqual({ start: 2, end: 2 });
  });
});
