// Test support for the pane renderers: a real app module over a fake folder,
// and panes rendered the way the frame renders them (from an effect).
import { effect } from '../../runtime/signals';
import { createBridge } from '../bridge';
import { createReview } from '../review';
import { createApp, type AppBridge, type AppModule } from '../state';
import type { TreeEntry } from '../types';

export const XSS = '<img src=x onerror=alert(1)>';

/** What the fake knowledge service answers in the grounding tests. */
export const TWO_HITS = [
  { text: 'Use limit().', source: 'docs/orm.md', score: 0.9, language: 'python' },
  { text: 'Paginate.', source: 'docs/routes.md', score: 0.5, language: 'python' },
];

export function fileEntry(path: string): TreeEntry {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile: true };
}

/** A bridge over a fixed folder of files; `reads` records every path read. */
export function folderBridge(files: Record<string, string>, reads: string[] = []): AppBridge {
  return {
    pickFolder: async () => ({ root: '/work/proj', label: 'proj' }),
    readTree: async () => Object.keys(files).map(fileEntry),
    readFile: async (_root, path) => {
      reads.push(path);
      if (Object.hasOwn(files, path)) return files[path];
      throw 'No such file or directory (os error 2)';
    },
    writeFile: async () => null,
    writeBundle: async () => ({ written: 2, mode: 'project' }),
    appendLive: async () => null,
    httpRequest: createBridge(undefined).httpRequest,
  };
}

/** A real app with the folder opened. */
export async function openFolderApp(files: Record<string, string>, reads: string[] = []): Promise<AppModule> {
  const app = createApp({ bridge: folderBridge(files, reads), review: createReview() });
  await app.openFolder();
  return app;
}

const mounted: (() => void)[] = [];

/** Renders a pane from an effect into an attached element, as the frame does. */
export function mountPane(render: (target: HTMLElement, app: AppModule) => void, app: AppModule): HTMLElement {
  const target = document.createElement('div');
  document.body.append(target);
  const stop = effect(() => render(target, app));
  mounted.push(stop, () => target.remove());
  return target;
}

/** Stops and removes every mounted pane (call from afterEach). */
export function unmountPanes(): void {
  for (const undo of mounted.splice(0)) undo();
}
