// The top bar's controls that do not fit: they move, in their order, into
// the "⋯" menu and come back when the window grows. The menu also holds the
// theme setting, and opens, moves and closes from the keyboard.
import { effect } from '../../runtime/signals';
import type { LayoutModule } from '../layout/layout';
import { THEME_CHOICES } from '../layout/theme';

export interface OverflowParts {
  /** The bar's row of controls; its `[data-overflow]` children may move. */
  controls: HTMLElement;
  more: HTMLButtonElement;
  menu: HTMLElement;
  /** Where moved controls go inside the menu. */
  items: HTMLElement;
}

/** Moves the controls that do not fit into the menu; answers the function that fits them again. */
export function mountOverflow(parts: OverflowParts): () => void {
  const { controls, items: shelf } = parts;
  const items = Array.from(controls.querySelectorAll<HTMLElement>(':scope > [data-overflow]'));
  const doc = controls.ownerDocument;
  const slots = items.map((item) => {
    const slot = doc.createComment('');
    item.after(slot);
    return slot;
  });
  const fit = () => {
    const focused = doc.activeElement;
    items.forEach((item, i) => {
      if (item.parentElement !== controls) slots[i].before(item);
    });
    // The last ones go first; prepending keeps the menu in the bar's order.
    let kept = items.length;
    while (kept > 0 && controls.scrollWidth > controls.clientWidth) {
      kept -= 1;
      shelf.prepend(items[kept]);
    }
    shelf.hidden = kept === items.length;
    // Moving an element takes the focus from it; give it back.
    if (focused instanceof HTMLElement && focused !== doc.activeElement && focused.isConnected) focused.focus();
  };
  // The controls' width follows the window's, and the side button's count.
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => fit()).observe(controls);
  fit();
  return fit;
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select, [tabindex]:not([tabindex="-1"])';

/** Opens and closes the "⋯" menu: click, Enter or Space opens it at its first entry, Esc closes it. */
export function mountMoreMenu(parts: OverflowParts): { close(): void } {
  const { more, menu } = parts;
  const doc = more.ownerDocument;
  const entries = () => Array.from(menu.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((e) => !e.closest('[hidden]'));
  const setOpen = (open: boolean, focusMenu = false) => {
    menu.hidden = !open;
    more.setAttribute('aria-expanded', String(open));
    if (open && focusMenu) entries()[0]?.focus();
  };
  const close = () => setOpen(false);
  more.addEventListener('click', () => setOpen(menu.hidden, true));
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
      more.focus();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const list = entries();
      const at = list.indexOf(doc.activeElement as HTMLElement);
      event.preventDefault();
      event.stopPropagation();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      list[(at + step + list.length) % list.length]?.focus();
    }
  });
  // A command chosen from the menu closes it; a field or a switch keeps it open.
  menu.addEventListener('click', (event) => {
    const button = (event.target as Element).closest('button');
    if (button !== null && menu.contains(button)) close();
  });
  doc.addEventListener('pointerdown', (event) => {
    const target = event.target as Node;
    if (!menu.hidden && !menu.contains(target) && !more.contains(target)) close();
  });
  menu.addEventListener('focusout', (event) => {
    const next = event.relatedTarget as Node | null;
    if (next !== null && !menu.contains(next) && next !== more) close();
  });
  return { close };
}

/** The menu's theme setting: one button a choice, the chosen one pressed. */
export function themeButtons(layout: LayoutModule, doc: Document): HTMLElement {
  const group = doc.createElement('div');
  group.className = 'more-theme';
  group.setAttribute('role', 'group');
  group.setAttribute('aria-label', 'Theme');
  const label = doc.createElement('span');
  label.className = 'more-label';
  label.textContent = 'Theme';
  group.append(label);
  for (const choice of THEME_CHOICES) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'btn small theme-opt';
    button.dataset.themeChoice = choice.value;
    button.textContent = choice.label;
    button.addEventListener('click', () => {
      layout.themeChoice.value = choice.value;
    });
    group.append(button);
    effect(() => {
      const on = layout.themeChoice.value === choice.value;
      button.setAttribute('aria-pressed', String(on));
      button.classList.toggle('on', on);
    });
  }
  return group;
}
