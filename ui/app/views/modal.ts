// What makes an overlay a modal dialog while it is open: the rest of the page
// is inert (out of reach of the pointer, the keyboard and the accessibility
// tree), Tab and Shift+Tab go round the dialog's own controls, and on close
// the focus goes back where it was. Each overlay keeps its own look and keys.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Marks `box` as a modal dialog titled by the element with id `titleId`. */
export function makeDialog(box: HTMLElement, titleId: string, role: 'dialog' | 'alertdialog' = 'dialog'): void {
  box.setAttribute('role', role);
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', titleId);
  box.removeAttribute('aria-label');
}

/** The dialog's controls that Tab reaches, in order. */
function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hidden && el.closest('[hidden]') === null);
}

/** Keeps Tab inside `box`: from its last control to its first, and back. */
function trapTab(box: HTMLElement): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey) return;
    const list = focusables(box);
    const active = box.ownerDocument.activeElement;
    if (list.length === 0) {
      event.preventDefault();
      return;
    }
    const first = list[0];
    const last = list[list.length - 1];
    const inside = active instanceof HTMLElement && box.contains(active);
    if (event.shiftKey && (!inside || active === first || active === box)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (!inside || active === last)) {
      event.preventDefault();
      first.focus();
    }
  };
}

/**
 * Opens the modal state for `overlay` (whose dialog is `box`): everything
 * beside the overlay in its parent, and beside that parent in the body,
 * turns inert. Answers the function that ends it and gives the focus back
 * to `returnTo` (the element focused at the call, unless told).
 */
export function holdModal(
  overlay: HTMLElement,
  box: HTMLElement,
  returnTo: Element | null = overlay.ownerDocument.activeElement,
): (giveFocusBack?: boolean) => void {
  const doc = overlay.ownerDocument;
  const made: Element[] = [];
  let inner: Element = overlay;
  for (let parent = overlay.parentElement; parent !== null && inner !== doc.body; parent = parent.parentElement) {
    for (const sibling of parent.children) {
      // The live region keeps speaking while a dialog is open.
      if (sibling === inner || sibling.hasAttribute('inert') || sibling.hasAttribute('aria-live') || sibling.tagName === 'SCRIPT') continue;
      sibling.setAttribute('inert', '');
      made.push(sibling);
    }
    inner = parent;
  }
  const onKey = trapTab(box);
  box.addEventListener('keydown', onKey);
  let ended = false;
  return (giveFocusBack = true) => {
    if (ended) return;
    ended = true;
    for (const el of made) el.removeAttribute('inert');
    box.removeEventListener('keydown', onKey);
    const focusWasInside = box.contains(doc.activeElement) || doc.activeElement === doc.body || doc.activeElement === null;
    if (giveFocusBack && focusWasInside && returnTo instanceof HTMLElement && returnTo.isConnected) {
      returnTo.focus({ preventScroll: true });
    }
  };
}
