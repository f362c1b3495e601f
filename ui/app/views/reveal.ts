// After a jump (search result, quick open, next comment): bring the selected
// lines into view. A jump between comments or files also keeps the keyboard
// out of the comment composer, which the code view focuses whenever a
// selection appears, so that the next key is still a shortcut.
export function revealSelection(leaveComposer = true, doc: Document = document): void {
  const leave = () => {
    const focused = doc.activeElement as HTMLElement | null;
    if (leaveComposer && focused?.closest('.inline-composer') && (focused as HTMLTextAreaElement).value === '') {
      focused.blur();
    }
  };
  // The composer took focus in a microtask of its render, before the jump
  // resolved: leave it now, before the next key arrives.
  leave();
  const scroll = () => {
    doc.querySelector<HTMLElement>('#center .cl.sel')?.scrollIntoView?.({ block: 'center' });
    leave();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(scroll);
  else setTimeout(scroll, 0);
}
