// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { Signal } from '../../runtime/signals';
import { LISTED_ONLY } from '../listing/cut';
import { workbenchFor } from '../workbench';
import { marked, mountQuickOpen } from './quickopen';
import { openFolderApp } from './testing';

const FILES = { 'src/routes/users.py': 'u\n', 'src/orm/user.py': 'o\n', 'README.md': 'r\n' };

const press = (target: Element, key: string) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

function type(field: HTMLInputElement, text: string) {
  field.value = text;
  field.dispatchEvent(new Event('input'));
}

async function setup() {
  const app = await openFolderApp(FILES);
  const view = mountQuickOpen(document.body, app);
  const { nav } = workbenchFor(app);
  const rows = () => [...view.overlay.querySelectorAll('.qo-row')].map((r) => r.getAttribute('title'));
  return { app, nav, view, rows };
}

describe('quick open', () => {
  afterEach(() => document.body.replaceChildren());

  it('opens empty and focused, then ranks as one types, marking the matched characters', async () => {
    const { nav, view, rows } = await setup();
    expect(view.overlay.hidden).toBe(true);
    nav.quickOpen.value = true;
    expect(view.overlay.hidden).toBe(false);
    expect(document.activeElement).toBe(view.field);
    expect(rows()).toEqual(['src/routes/users.py', 'src/orm/user.py', 'README.md']);
    type(view.field, 'users');
    expect(rows()).toEqual(['src/routes/users.py']);
    const name = view.overlay.querySelector('.qo-row .nm') as HTMLElement;
    expect([...name.querySelectorAll('mark')].map((m) => m.textContent).join('')).toBe('users');
    type(view.field, 'zzz');
    expect(rows()).toEqual([]);
    expect((view.overlay.querySelector('.qo-empty') as HTMLElement).hidden).toBe(false);
  });

  it('moves with the arrows, opens on Enter and closes', async () => {
    const { app, nav, view } = await setup();
    nav.quickOpen.value = true;
    type(view.field, 'user');
    const active = () => view.overlay.querySelector('.qo-row.active')?.getAttribute('title');
    expect(active()).toBe('src/orm/user.py');
    press(view.field, 'ArrowDown');
    press(view.field, 'ArrowDown');
    expect(active()).toBe('src/orm/user.py');
    press(view.field, 'ArrowUp');
    expect(active()).toBe('src/routes/users.py');
    press(view.field, 'Enter');
    expect(nav.quickOpen.value).toBe(false);
    expect(view.overlay.hidden).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(app.currentPath.value).toBe('src/routes/users.py');
    expect(app.expanded.value.has('src/routes')).toBe(true);
  });

  it('refills the same rows as one types, in a list box as tall as its rows', async () => {
    const { nav, view } = await setup();
    nav.quickOpen.value = true;
    const before = [...view.overlay.querySelectorAll('.qo-row')];
    type(view.field, 'py');
    const after = [...view.overlay.querySelectorAll('.qo-row')];
    expect(after).toHaveLength(2);
    expect(after.every((r, i) => r === before[i])).toBe(true);
    expect(after.map((r) => [r.id, r.getAttribute('aria-selected')])).toEqual([
      ['quick-open-0', 'true'],
      ['quick-open-1', 'false'],
    ]);
    const box = view.overlay.querySelector<HTMLElement>('[role="listbox"]')!;
    expect(box.style.height).toBe('46px');
    expect(view.field.getAttribute('aria-controls')).toBe(box.id);
    type(view.field, '');
    expect(view.overlay.querySelectorAll('.qo-row')).toHaveLength(3);
    expect(box.style.height).toBe('69px');
  });

  it('puts in only the rows the list has room for, the rest once it scrolls or the active row moves past them', async () => {
    const files = Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`f${String(i).padStart(2, '0')}.ts`, 'x\n']));
    const app = await openFolderApp(files);
    const view = mountQuickOpen(document.body, app);
    const nav = workbenchFor(app).nav;
    const list = view.overlay.querySelector<HTMLElement>('.qo-list')!;
    list.style.maxHeight = '100px'; // room for five rows, and one more
    nav.quickOpen.value = true;
    const built = () => [...view.overlay.querySelectorAll('.qo-row')];
    type(view.field, 'ts');
    expect(built()).toHaveLength(6);
    expect(view.overlay.querySelector<HTMLElement>('[role="listbox"]')!.style.height).toBe(`${30 * 23}px`);
    expect(built().map((r) => `${r.getAttribute('aria-posinset')}/${r.getAttribute('aria-setsize')}`).slice(0, 2)).toEqual(['1/30', '2/30']);
    press(view.field, 'ArrowUp');
    expect(built()).toHaveLength(30);
    expect(view.overlay.querySelector('.qo-row.active')?.getAttribute('title')).toBe('f29.ts');
    // f01, f10 to f19 and f21.
    type(view.field, 'f1');
    expect(built()).toHaveLength(6);
    expect(built()[0].getAttribute('aria-setsize')).toBe('12');
    list.dispatchEvent(new Event('scroll'));
    expect(built()).toHaveLength(12);
  });

  it('closes on Esc without opening anything, and opens fresh next time', async () => {
    const { app, nav, view } = await setup();
    nav.quickOpen.value = true;
    type(view.field, 'readme');
    press(view.field, 'Escape');
    expect(nav.quickOpen.value).toBe(false);
    nav.quickOpen.value = true;
    expect(view.field.value).toBe('');
    expect(app.currentPath.value).toBeNull();
  });
});

describe('marked', () => {
  it('marks only the positions inside its part of the path', () => {
    const node = marked('dir', 'src/orm', 0, [0, 4, 8, 9]);
    expect(node.innerHTML).toBe('<mark>s</mark>rc/<mark>o</mark>rm');
  });

  it('says it covers the listed entries only while the listing is unfinished, and searches the project for the text', async () => {
    const { app, nav, view } = await setup();
    const note = view.overlay.querySelector<HTMLElement>('.listed-only')!;
    nav.quickOpen.value = true;
    expect(note.hidden).toBe(true);
    (app.cutDirs as Signal<ReadonlySet<string>>).value = new Set(['src']);
    type(view.field, 'user');
    expect(note.hidden).toBe(false);
    expect(note.textContent).toBe(`${LISTED_ONLY} Search the project`);
    note.querySelector('button')!.click();
    expect(view.overlay.hidden).toBe(true);
    expect(app.paneMode.value).toBe('search');
    expect(workbenchFor(app).search.query.value).toBe('user');
  });
});
