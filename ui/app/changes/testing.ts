// Test support: a real app over a fake folder whose git answers are set by
// the test.
import { createReview } from '../review';
import { createApp, type AppModule } from '../state';
import { folderBridge } from '../views/testing';
import type { GitClient } from './git';
import type { ChangedFile, ChangesAnswer } from './model';

export interface FakeGit extends GitClient {
  answer: ChangesAnswer | null;
  old: Record<string, string>;
  calls: string[];
}

export function changed(path: string, over: Partial<ChangedFile> = {}): ChangedFile {
  return { path, status: 'modified', oldPath: null, added: 1, deleted: 1, binary: false, hunks: [[2, 1, 2, 1]], id: `id-${path}`, ...over };
}

export function answerOf(files: ChangedFile[], rev = 'HEAD'): ChangesAnswer {
  return { base: { rev, commit: 'c0ffee'.padEnd(40, '0'), summary: 'last commit' }, files, truncated: false };
}

export function fakeGit(answer: ChangesAnswer | null, old: Record<string, string> = {}): FakeGit {
  const git: FakeGit = {
    answer,
    old,
    calls: [],
    async changes(_root, base) {
      git.calls.push(`changes ${base ?? 'HEAD'}`);
      return git.answer === null ? null : structuredClone(git.answer);
    },
    async oldText(_root, _base, path) {
      git.calls.push(`old ${path}`);
      return Object.hasOwn(git.old, path) ? git.old[path] : null;
    },
    async bases() {
      return { branches: [{ name: 'main', remote: false }], commits: [] };
    },
  };
  return git;
}

/** A real app with the folder opened and the changes asked for once. */
export async function changesApp(files: Record<string, string>, git: FakeGit): Promise<AppModule> {
  const app = createApp({ bridge: folderBridge(files), review: createReview(), git });
  await app.openFolder();
  await app.changes.refresh();
  return app;
}
