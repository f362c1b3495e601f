// Keeps the layout's remembered part: loaded once at start, saved a moment
// after each change (a splitter drag changes the width many times a second).
import { effect } from '../../runtime/signals';
import type { LayoutModule } from './layout';
import type { PrefsStore } from './prefs';

export const SAVE_DELAY_MS = 300;

/** Loads the prefs into `layout`, then saves them as they change; answers when loaded. */
export async function keepPrefs(layout: LayoutModule, store: PrefsStore, delay = SAVE_DELAY_MS): Promise<void> {
  try {
    layout.apply(await store.load());
  } catch (error) {
    console.warn('the settings could not be read', error);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  let first = true;
  effect(() => {
    // Read every remembered signal, so that any change comes here.
    void [layout.themeChoice.value, layout.treeWidth.value, layout.sideWidth.value, layout.sideShown.value];
    if (first) {
      first = false;
      return;
    }
    clearTimeout(timer);
    timer = setTimeout(() => {
      store.save(layout.prefs()).catch((error: unknown) => console.warn('the settings could not be saved', error));
    }, delay);
  });
}
