// The tools beside the workspace — project search and keyboard navigation —
// made once per app module, so that views and the key handler share them.
import * as hostBridge from './bridge';
import { createNav, type NavModule } from './actions/nav';
import { createSearch, type SearchBridge, type SearchModule } from './actions/search';
import type { AppModule } from './state';

export interface Workbench {
  readonly search: SearchModule;
  readonly nav: NavModule;
}

const byApp = new WeakMap<AppModule, Workbench>();

/** The app's workbench; the first call makes it, with `bridge` for the search. */
export function workbenchFor(app: AppModule, bridge: SearchBridge = hostBridge): Workbench {
  let found = byApp.get(app);
  if (found === undefined) {
    found = Object.freeze({ search: createSearch(app, bridge), nav: createNav(app) });
    byApp.set(app, found);
  }
  return found;
}
