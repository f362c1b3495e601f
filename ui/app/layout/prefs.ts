// The page's remembered settings: the theme choice, the pane widths and
// whether the side pane shows. Kept by the host beside the window's own
// (or in localStorage in a browser); what comes back is checked field by
// field, so a hand-edited or older file never breaks the page.
import { SIDE_DEFAULT, TREE_DEFAULT } from './panes';
import type { ThemeChoice } from './theme';

export interface PagePrefs {
  theme: ThemeChoice;
  treeWidth: number;
  sideWidth: number;
  sideShown: boolean;
}

export const DEFAULT_PREFS: Readonly<PagePrefs> = Object.freeze({
  theme: 'system',
  treeWidth: TREE_DEFAULT,
  sideWidth: SIDE_DEFAULT,
  sideShown: true,
});

const width = (value: unknown, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 && value < 10000 ? Math.round(value) : fallback;

/** The prefs in `value`, each field that is missing or wrong at its default. */
export function parsePrefs(value: unknown): PagePrefs {
  const o = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  return {
    theme: o.theme === 'light' || o.theme === 'dark' || o.theme === 'system' ? o.theme : DEFAULT_PREFS.theme,
    treeWidth: width(o.treeWidth, DEFAULT_PREFS.treeWidth),
    sideWidth: width(o.sideWidth, DEFAULT_PREFS.sideWidth),
    sideShown: typeof o.sideShown === 'boolean' ? o.sideShown : DEFAULT_PREFS.sideShown,
  };
}

export interface PrefsStore {
  load(): Promise<PagePrefs>;
  save(prefs: PagePrefs): Promise<void>;
}

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The host keeps one settings object; the page's part is under "page". */
export function hostPrefsStore(invoke: Invoke): PrefsStore {
  return {
    async load() {
      const all = await invoke('load_settings');
      return parsePrefs(typeof all === 'object' && all !== null ? (all as Record<string, unknown>).page : null);
    },
    async save(prefs) {
      await invoke('save_settings', { values: { page: prefs } });
    },
  };
}

const BROWSER_KEY = 'glimra-code-viewer:prefs';

export function browserPrefsStore(storage: Pick<Storage, 'getItem' | 'setItem'>): PrefsStore {
  return {
    load() {
      try {
        return Promise.resolve(parsePrefs(JSON.parse(storage.getItem(BROWSER_KEY) ?? 'null')));
      } catch {
        return Promise.resolve(parsePrefs(null));
      }
    },
    save(prefs) {
      storage.setItem(BROWSER_KEY, JSON.stringify(prefs));
      return Promise.resolve();
    },
  };
}
