// Keeps the changes current: asked anew when a folder opens, when the
// window regains focus (a commit made outside shows up), and a moment after
// the host reports files changed under the folder (an agent at work). No
// polling: without focus or file events nothing is asked.
import { effect } from '../../runtime/signals';
import type { AppModule } from '../state';

/** Quiet time after the last reported file change before asking again. */
export const CHANGES_DEBOUNCE_MS = 250;

export interface WatchDeps {
  /** Where focus events arrive (the window). */
  focusTarget: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
  /** Listens for the host's file-change events; returns the function that stops. */
  onFilesChanged(handler: (event: { root: string; paths: string[] }) => void): () => void;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export function watchChanges(app: AppModule, deps: WatchDeps): () => void {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let timer: unknown = null;

  const later = () => {
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      void app.changes.refresh();
    }, CHANGES_DEBOUNCE_MS);
  };

  const stopFolder = effect(() => {
    void app.rootRef.value;
    // Outside the effect: the refresh writes signals of its own.
    queueMicrotask(() => {
      void app.changes.refresh();
      void app.changes.loadBases();
    });
  });
  const onFocus = () => void app.changes.refresh();
  deps.focusTarget.addEventListener('focus', onFocus);
  const stopEvents = deps.onFilesChanged(({ root }) => {
    if (app.rootRef.peek()?.root === root) later();
  });
  return () => {
    stopFolder();
    stopEvents();
    deps.focusTarget.removeEventListener('focus', onFocus);
    if (timer !== null) clearTimer(timer);
  };
}
