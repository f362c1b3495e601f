// The shortcut sheet: every entry of the key table, grouped by where it
// applies. Opened with "?", closed with Esc, "?" again or a press outside.
import { SCOPE_TITLES, shortcuts, type ShortcutScope } from '../keys';
import type { AppModule } from '../state';
import { workbenchFor } from '../workbench';
import { holdModal, makeDialog } from './modal';

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function sheetBody(): DocumentFragment {
  const body = document.createDocumentFragment();
  for (const scope of Object.keys(SCOPE_TITLES) as ShortcutScope[]) {
    const entries = shortcuts().filter((s) => s.scope === scope);
    if (entries.length === 0) continue;
    body.append(el('h3', 'keys-scope', SCOPE_TITLES[scope]));
    const table = el('div', 'keys-table');
    for (const entry of entries) {
      const keys = el('span', 'keys-keys');
      entry.keys.split(' / ').forEach((k, i) => {
        if (i > 0) keys.append(' / ');
        keys.append(el('kbd', '', k));
      });
      table.append(keys, el('span', 'keys-what', entry.description));
    }
    body.append(table);
  }
  return body;
}

export function mountShortcutSheet(parent: HTMLElement, app: AppModule): HTMLElement {
  const { nav } = workbenchFor(app);
  const overlay = el('div', 'overlay keys-overlay');
  overlay.hidden = true;
  const box = el('div', 'keys-sheet');
  box.id = 'shortcut-sheet';
  makeDialog(box, 'shortcut-sheet-title');
  // A Tab stop of its own: the sheet scrolls, and the keys scroll it.
  box.tabIndex = 0;
  let release: (() => void) | null = null;
  overlay.append(box);
  parent.append(overlay);
  document.addEventListener('mousedown', (event) => {
    if (!overlay.hidden && !box.contains(event.target as Node)) nav.sheetOpen.value = false;
  });

  const sync = () => {
    const open = nav.sheetOpen.peek();
    if (open === !overlay.hidden) return;
    overlay.hidden = !open;
    if (open) {
      const head = el('div', 'keys-head');
      const title = el('h2', 'keys-title', 'Keyboard shortcuts');
      title.id = 'shortcut-sheet-title';
      head.append(title, el('span', 'hint', 'Esc to close'));
      box.replaceChildren(head, sheetBody());
      release = holdModal(overlay, box);
      box.focus();
    } else {
      release?.();
      release = null;
      if (overlay.contains(document.activeElement)) box.blur();
    }
  };
  nav.sheetOpen._subscribe(sync);
  sync();
  return overlay;
}
