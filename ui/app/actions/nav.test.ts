import { describe, expect, it } from 'vitest';
import { openFolderApp, fileEntry } from '../views/testing';
import { createNav, treeOrder } from './nav';

const FILES = {
  'b.py': 'b1\nb2\nb3\n',
  'src/z.py': 'z\n',
  'src/a/x.py': 'x1\nx2\nx3\nx4\n',
  'a.py': 'a\n',
};

describe('treeOrder', () => {
  it('lists directories first at each level, then files, by name', () => {
    expect(treeOrder(Object.keys(FILES).map(fileEntry))).toEqual(['src/a/x.py', 'src/z.py', 'a.py', 'b.py']);
  });
});

describe('stepFile', () => {
  it('walks the files in tree order, wrapping at both ends, and opens the tree down to each', async () => {
    const app = await openFolderApp(FILES);
    const nav = createNav(app);
    const seen: (string | null)[] = [];
    for (let i = 0; i < 5; i++) seen.push(await nav.stepFile(1));
    expect(seen).toEqual(['src/a/x.py', 'src/z.py', 'a.py', 'b.py', 'src/a/x.py']);
    expect([...app.expanded.value].sort()).toEqual(['src', 'src/a']);
    expect(await nav.stepFile(-1)).toBe('b.py');
    expect(app.currentPath.value).toBe('b.py');
  });
});

describe('stepComment', () => {
  it('goes through the comments in export order, opening each file with its range selected', async () => {
    const app = await openFolderApp(FILES);
    const nav = createNav(app);
    expect(await nav.stepComment(1)).toBeNull();
    expect(app.statusMsg.value).toBe('No comments yet.');

    const add = (file: string, start: number, end: number, severity: string) =>
      app.review.addComment({ file, start, end, severity, body: `${file}:${start}` }).id;
    const note = add('src/a/x.py', 1, 1, 'note');
    const must = add('src/a/x.py', 3, 4, 'must-fix');
    const first = add('b.py', 2, 2, 'should');

    const order: string[] = [];
    for (let i = 0; i < 4; i++) order.push((await nav.stepComment(1))?.id ?? '');
    expect(order).toEqual([first, must, note, first]);
    expect(app.currentPath.value).toBe('b.py');
    expect(app.selection.value).toEqual({ start: 2, end: 2 });
    expect(app.statusMsg.value).toBe('Comment 1/3 · b.py · line 2');

    expect((await nav.stepComment(-1))?.id).toBe(note);
    expect((await nav.stepComment(-1))?.id).toBe(must);
    expect(app.currentPath.value).toBe('src/a/x.py');
    expect(app.selection.value).toEqual({ start: 3, end: 4 });
    expect(app.statusMsg.value).toBe('Comment 2/3 · src/a/x.py · lines 3–4');
  });

  it('starts from the last comment going back, and stays put when the file cannot be opened', async () => {
    const app = await openFolderApp(FILES);
    const nav = createNav(app);
    app.review.addComment({ file: 'a.py', start: 1, body: 'a' });
    const gone = app.review.addComment({ file: 'gone.py', start: 1, body: 'gone' }).id;
    expect((await nav.stepComment(-1))?.id).toBeUndefined();
    expect(app.statusMsg.value).toMatch(/^Open gone.py failed: /);
    expect(app.currentPath.value).toBeNull();
    expect(gone).toBeTruthy();
  });
});
