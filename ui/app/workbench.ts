// The tools beside the workspace — project search, keyboard navigation and
// the window's layout — made once per app module, so that views and the key
// handler share them.
import * as hostBridge from './bridge';
import { createNav, type NavModule } from './actions/nav';
import { createLayout, type LayoutModule } from './layout/layout';
import { createSearch, type SearchBridge, type SearchModule } from './actions/search';
import type { AppModule } from './state';

export interface Workbench {
  readonly search: SearchModule;
  readonly nav: NavModule;
  readonly layout: LayoutModule;
}

const byApp = new WeakMap<AppModule, Workbench>();

/** The app's workbench; the first call makes it, with `bridge` for the search. */
export function workbenchFor(app: AppModule, bridge: SearchBridge = hostBridge): Workbench {
  let found = byApp.get(app);
  if (found === undefined) {
    const width = typeof window === 'undefined' ? undefined : window.innerWidth;
    found = Object.freeze({ search: createSearch(app, bridge), nav: createNav(app), layout: createLayout(width) });
    byApp.set(app, found);
  }
  return found;
}
