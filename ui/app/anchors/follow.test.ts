import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createNav } from '../actions/nav';
import type { FilesChanged, HostEvents } from '../events';
import { createReview } from '../review';
import { createApp, type AppModule } from '../state';
import { folderBridge } from '../views/testing';
import { ANCHOR_DEBOUNCE_MS } from './follow';

const ROOT = '/work/proj';
const BASE = 'import os\n\ndef a():\n    x = 1\n    return x\n\ndef b():\n    return 2\n';

interface Rig {
  app: AppModule;
  files: Record<string, string>;
  live: string[];
  /** The host reporting `paths` changed under `root`, then the debounce and the reads. */
  changed(paths: string[], root?: string): Promise<void>;
  state(): [string | undefined, number, number, { start: number; end: number } | null | undefined][];
}

/** Reads of the `locked` paths fail as a file without read permission does. */
async function rig(files: Record<string, string>, locked = new Set<string>()): Promise<Rig> {
  const live: string[] = [];
  let emit: (e: FilesChanged) => void = () => {};
  const events: HostEvents = {
    on: (type, handler) => {
      if (type === 'files-changed') emit = handler as (e: FilesChanged) => void;
      return () => {};
    },
  };
  const bridge = folderBridge(files);
  const read = bridge.readFile;
  bridge.readFile = async (root, path) => {
    if (locked.has(path)) throw new Error('Permission denied (os error 13)');
    return read(root, path);
  };
  bridge.appendLive = async (_root, line) => {
    live.push(line);
    return null;
  };
  const app = createApp({ bridge, review: createReview(), events, now: () => new Date('2026-01-01T00:00:00.000Z') });
  await app.openFolder();
  return {
    app,
    files,
    live,
    async changed(paths, root = ROOT) {
      emit({ root, paths });
      await vi.advanceTimersByTimeAsync(ANCHOR_DEBOUNCE_MS);
      await app.anchors.idle();
    },
    state: () => app.review.comments.value.map((c) => [c.anchor, c.range.start, c.range.end, c.originalRange]),
  };
}

async function commentOn(app: AppModule, path: string, start: number, end: number) {
  await app.openFile(path);
  app.selection.value = { start, end };
  const c = app.addCommentForSelection({ body: 'x' });
  app.selection.value = null;
  return c!;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('comments that follow their file as it changes on disk', () => {
  it('move with lines inserted above, go out of date when their lines change, come back, and tell the agent each time', async () => {
    const { app, files, live, changed, state } = await rig({ 'a.py': BASE, 'other.py': 'x\n' });
    app.liveHandoff.value = true;
    const c = await commentOn(app, 'a.py', 4, 5);
    live.length = 0;

    // Another folder's report, and a file without comments, change nothing.
    files['a.py'] = `# one\n# two\n${BASE}`;
    await changed(['a.py'], '/elsewhere');
    await changed(['other.py']);
    expect(state()).toEqual([['anchored', 4, 5, null]]);

    await changed(['a.py', 'other.py']);
    expect(state()).toEqual([['moved', 6, 7, { start: 4, end: 5 }]]);
    // The open file shows the text its marks were placed on.
    expect(app.currentLines.value.slice(5, 7)).toEqual(['    x = 1', '    return x']);
    const record = JSON.parse(live[0]!);
    expect(Object.keys(record)).toEqual(['type', 'at', 'project', 'review', 'comment', 'anchor', 'range']);
    expect(record).toMatchObject({ type: 'anchor', comment: c.id, anchor: 'moved', range: { start: 6, end: 7 } });

    files['a.py'] = files['a.py'].replace('x = 1', 'x = 10');
    await changed(['a.py']);
    // The range stays where the comment last stood.
    expect(state()).toEqual([['outdated', 6, 7, { start: 4, end: 5 }]]);

    files['a.py'] = BASE;
    await changed(['a.py']);
    expect(state()).toEqual([['anchored', 4, 5, null]]);

    delete files['a.py'];
    await changed(['a.py']);
    expect(state()).toEqual([['outdated', 4, 5, null]]);
    expect(live.map((l) => JSON.parse(l).anchor)).toEqual(['moved', 'outdated', 'anchored', 'outdated']);
  });

  it('are checked when their file opens, and a jump lands on where the comment is now', async () => {
    const { app, files, state } = await rig({ 'a.py': BASE, 'b.py': 'b\n' });
    await commentOn(app, 'a.py', 4, 5);
    await app.openFile('b.py');
    // Changed while no report came (before the watch, or while the app was closed).
    files['a.py'] = `#\n${BASE}`;
    const nav = createNav(app);
    await nav.stepComment(1);
    expect(state()).toEqual([['moved', 5, 6, { start: 4, end: 5 }]]);
    expect(app.selection.value).toEqual({ start: 5, end: 6 });
    expect(app.statusMsg.value).toBe('Comment 1/1 · a.py · lines 5–6');
  });

  it('keep their state when the file cannot be read for another reason, and leave a selected open file as shown', async () => {
    const locked = new Set<string>();
    const { app, files, changed, state } = await rig({ 'locked.py': BASE, 'a.py': BASE }, locked);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await commentOn(app, 'locked.py', 4, 5);
    await commentOn(app, 'a.py', 4, 5);
    files['locked.py'] = '';
    locked.add('locked.py');
    await changed(['locked.py']);
    expect(state()).toEqual([
      ['anchored', 4, 5, null],
      ['anchored', 4, 5, null],
    ]);

    // A comment being written quotes the lines shown: they stay until the file is read again.
    app.selection.value = { start: 1, end: 1 };
    files['a.py'] = `#\n${BASE}`;
    await changed(['a.py']);
    expect([state()[1], app.currentLines.value[0]]).toEqual([['anchored', 4, 5, null], 'import os']);
    app.selection.value = null;
    await app.openFile('b.py').catch(() => {});
    await app.openFile('a.py');
    expect(state()[1]).toEqual(['moved', 5, 6, { start: 4, end: 5 }]);
  });
});
