// Where the keyboard goes back to when a field lets go of it (Esc in the
// filter, the search box, the find bar or an empty composer): the code view
// or the file list, whichever the reviewer was in last. There single-key
// shortcuts work again at once.

type Home = 'code' | 'files';

let last: Home | null = null;

function homeOf(target: EventTarget | null): Home | null {
  if (!(target instanceof Element)) return null;
  if (target.closest('#center .code')) return 'code';
  if (target.closest('#tree')) return 'files';
  return null;
}

/** Starts noting where the reviewer works: a click or the focus in the code view or the file list. */
export function trackFocusHome(doc: Document): void {
  const note = (event: Event) => {
    const home = homeOf(event.target);
    if (home !== null) last = home;
  };
  doc.addEventListener('pointerdown', note, true);
  doc.addEventListener('focusin', note, true);
}

/**
 * Focuses the code view (a file is open; `code` when the caller knows its
 * block) or the file list, without scrolling either.
 */
export function handFocusBack(doc: Document = document, code: HTMLElement | null = doc.querySelector<HTMLElement>('#center .code')): void {
  // The file list's own Tab stop (its current row) when it has one.
  const files = doc.querySelector<HTMLElement>('#tree [role="treeitem"][tabindex="0"]') ?? doc.getElementById('tree');
  const target = (last === 'files' ? files : null) ?? code ?? files;
  if (target === null) {
    (doc.activeElement as HTMLElement | null)?.blur?.();
    return;
  }
  // Focusable by script only: the panes are not stops of their own in the Tab order.
  if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
  target.focus({ preventScroll: true });
}
