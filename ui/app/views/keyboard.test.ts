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

  it('stay quiet while focus is in a text field', async () => {
    app.review.addComment({ file: 'a.py', start: 1, body: 'a' });
    const filter = root.querySelector('.filter') as HTMLInputElement;
    filter.focus();
    for (const k of ['n', ']', '?']) expect(key(k)).toBe(false);
    expect(key('p', { ctrlKey: true })).toBe(false);
    await settle();
    expect(app.currentPath.value).toBeNull();
    expect(workbenchFor(app).nav.sheetOpen.value).toBe(false);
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
