// After a jump (search result, quick open, next comment): bring the selected
// lines into view. A jump between comments or files also keeps the keyboard
// out of the comment composer, which the code view focuses whenever a
// selection appears, so that the next key is still a shortcut.
export function revealSelection(leaveComposer = true, doc: Document = document): void {
  const run = () => {
    const row = doc.querySelector<HTMLElement>('#center .cl.sel');
    row?.scrollIntoView?.({ block: 'center' });
    const focused = doc.activeElement as HTMLElement | null;
    if (leaveComposer && focused?.closest('.inline-composer') && (focused as HTMLTextAreaElement).value === '') focused.blur();
  };
  // The composer takes focus in a microtask after its render; act after it.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
  else setTimeout(run, 0);
}
