// The global key handler and the overlays it opens. Shortcuts come from the
// key table; in a text field only its Ctrl chords fire, and the field
// handles its own keys (Ctrl/Cmd+Enter, Esc, Ctrl/Cmd+S).
import type { Workbench } from '../workbench';
import { workbenchFor } from '../workbench';
import { isCursorAction } from '../cursor';
import { findShortcut } from '../keys';
import { codeKey, openFind, showCursorLineWhole } from './code';
import type { AppModule } from '../state';
import { mountQuickOpen } from './quickopen';
import { revealSelection } from './reveal';
import { focusSearchField } from './search';
import { mountShortcutSheet } from './shortcuts';

/** A handler answers false when the key was not for it, so the code view may take it. */
type Handlers = Record<string, () => boolean | void>;

function handlers(app: AppModule, { nav, layout }: Workbench): Handlers {
  const thenReveal = (jump: Promise<unknown>) =>
    void jump.then((done) => {
      if (done) revealSelection();
    });
  return {
    quickOpen: () => {
      nav.sheetOpen.value = false;
      nav.quickOpen.value = true;
    },
    searchProject: () => {
      nav.sheetOpen.value = false;
      app.paneMode.value = 'search';
      focusSearchField(app);
    },
    toggleSide: () => layout.toggleSide(),
    nextComment: () => thenReveal(nav.stepComment(1)),
    prevComment: () => thenReveal(nav.stepComment(-1)),
    nextFile: () => void (app.paneMode.peek() === 'changes' ? app.changes.step(1) : thenReveal(nav.stepFile(1))),
    prevFile: () => void (app.paneMode.peek() === 'changes' ? app.changes.step(-1) : thenReveal(nav.stepFile(-1))),
    toggleViewed: () => {
      const path = app.currentPath.peek();
      if (path === null || !app.changes.byPath.peek().has(path)) return false;
      app.changes.toggleViewed(path);
    },
    toggleOldLines: () => {
      if (!app.changes.available.peek()) return false;
      app.changes.toggleOld();
    },
    shortcuts: () => {
      nav.sheetOpen.value = !nav.sheetOpen.peek();
    },
    close: () => {
      if (!nav.sheetOpen.peek() && !nav.quickOpen.peek()) return false;
      nav.sheetOpen.value = false;
      nav.quickOpen.value = false;
    },
  };
}

/**
 * Whether a focused control keeps the key: a button or link its Enter and
 * Space, a list-like control (select, tab, tree item, option) every key.
 */
function controlKeeps(element: Element | null, key: string): boolean {
  if (element === null) return false;
  const role = element.getAttribute('role') ?? '';
  if (element.tagName === 'SELECT' || ['tab', 'treeitem', 'option', 'menuitem', 'listbox', 'tree'].includes(role)) return true;
  const pressable = ['BUTTON', 'A', 'SUMMARY', 'INPUT'].includes(element.tagName) || ['button', 'link', 'checkbox'].includes(role);
  return pressable && (key === 'Enter' || key === ' ');
}

/** Mounts quick open and the shortcut sheet into `parent` and starts listening for keys on `doc`. */
export function installKeyboard(doc: Document, parent: HTMLElement, app: AppModule): () => void {
  const workbench = workbenchFor(app);
  mountQuickOpen(parent, app);
  mountShortcutSheet(parent, app);
  const table = handlers(app, workbench);
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return;
    const shortcut = findShortcut(event, doc.activeElement);
    const run = shortcut ? table[shortcut.id] : undefined;
    if (run && run() !== false) {
      event.preventDefault();
      return;
    }
    if (codeKeyFor(event)) event.preventDefault();
  };
  // The code view's keys, while it shows a file and no overlay is open.
  const codeKeyFor = (event: KeyboardEvent): boolean => {
    const center = doc.getElementById('center');
    if (center === null || app.paneMode.peek() === 'plans') return false;
    if (workbench.nav.sheetOpen.peek() || workbench.nav.quickOpen.peek()) return false;
    if (controlKeeps(doc.activeElement, event.key)) return false;
    const shortcut = findShortcut(event, doc.activeElement, 'code');
    if (shortcut === null) return false;
    if (shortcut.id === 'findInFile') return openFind(center);
    if (shortcut.id === 'wholeLine') return showCursorLineWhole(center);
    return isCursorAction(shortcut.id) && codeKey(center, shortcut.id);
  };
  doc.addEventListener('keydown', onKey);
  return () => doc.removeEventListener('keydown', onKey);
}
