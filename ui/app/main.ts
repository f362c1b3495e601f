// The page's entry. Importing the bridge fixes desktop or browser mode from
// `window.__HOST__` before anything else of the page runs.
import './styles.css';
import { effect } from '../runtime/signals';
import { hostInvoke, isDesktop, watchFolder } from './bridge';
import { keepPrefs } from './layout/persist';
import { pageRecent } from './recent/page-recent';
import { browserPrefsStore, hostPrefsStore } from './layout/prefs';
import { isDesktopScheme } from './layout/theme';
import { trackFocusHome } from './views/focus-home';
import { workbenchFor } from './workbench';
import { watchChanges } from './changes/watch';
import { on } from './events';
import { review } from './review';
import { app } from './state';
import { mountFrame } from './views/frame';
import { installKeyboard } from './views/keyboard';

document.documentElement.dataset.host = isDesktop ? 'desktop' : 'browser';

// A module script runs after parsing, so the mount element is already there.
const root = document.getElementById('app');
if (root) {
  mountFrame(root, app, review);
  installKeyboard(document, root, app);
  trackFocusHome(document);
}

// The theme: the reviewer's setting, else the desktop's preference (asked
// once, then sent by the host as it changes), else dark.
const layout = workbenchFor(app).layout;
effect(() => {
  document.documentElement.dataset.theme = layout.theme.value;
});
void keepPrefs(layout, isDesktop ? hostPrefsStore(hostInvoke) : browserPrefsStore(window.localStorage));
if (isDesktop) {
  on('color-scheme', (event) => {
    if (isDesktopScheme(event.scheme)) layout.desktopScheme.value = event.scheme;
  });
  hostInvoke<unknown>('color_scheme')
    .then((scheme) => {
      if (isDesktopScheme(scheme)) layout.desktopScheme.value = scheme;
    })
    .catch((error: unknown) => console.warn('the desktop colour scheme is unknown', error));
}

// Autosave from the first change on; the desktop host awaits the last save
// before it closes the window, and a browser tab saves as it goes away.
app.drafts.watchReview();
(window as Window & { __glimraBeforeClose?: () => Promise<void> }).__glimraBeforeClose = () => app.drafts.flush();
window.addEventListener('pagehide', () => void app.drafts.flush());
watchChanges(app, { focusTarget: window, onFilesChanged: (handler) => on('files-changed', handler) });
void app.openInitialFolder();

// Each folder opened goes on the recent list (and the desktop's).
let noted: string | null = null;
effect(() => {
  const open = app.rootRef.value;
  const root = open !== null && typeof open.root === 'string' ? open.root : '';
  if (pageRecent === null || root === '' || root === noted) return;
  noted = root;
  pageRecent.touch(root, { opened: true }).catch((error: unknown) => console.warn('the recent list was not updated', error));
});

// Agent replies are kept for the review they name: when the review's id
// changes (its first comment, a resumed review), the host reads the replies
// file again from its start.
let replyReview = app.threads.reviewId.peek();
effect(() => {
  const id = app.threads.reviewId.value;
  if (id === replyReview) return;
  replyReview = id;
  const open = app.rootRef.peek();
  if (isDesktop && open !== null && typeof open.root === 'string' && open.root !== '') {
    watchFolder(open.root).catch((error: unknown) => console.warn('folder watch failed', error));
  }
});
