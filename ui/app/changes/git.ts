// The host's three git commands as the page calls them. Browser mode has no
// git: there is no client there and no Changes tab.
import type { Bridge } from '../bridge';
import type { BasesAnswer, ChangesAnswer } from './model';

export interface GitClient {
  /** Null when the folder is not in a repository. */
  changes(root: string, base: string | null): Promise<ChangesAnswer | null>;
  /** The file's text at the base; null when it did not exist there. */
  oldText(root: string, base: string | null, path: string): Promise<string | null>;
  bases(root: string): Promise<BasesAnswer | null>;
}

export function hostGit(invoke: Bridge['hostInvoke']): GitClient {
  return {
    changes: (root, base) => invoke<ChangesAnswer | null>('git_changes', { root, base }),
    oldText: (root, base, path) => invoke<string | null>('git_old_text', { root, base, path }),
    bases: (root) => invoke<BasesAnswer | null>('git_bases', { root }),
  };
}
