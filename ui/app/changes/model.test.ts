import { describe, expect, it } from 'vitest';
import {
  changedDirs,
  groupByFolder,
  lineMarks,
  listOrder,
  summaryText,
  touchesChanges,
  unifiedRows,
  viewedCount,
  viewedState,
  changeHash,
  type ChangedFile,
  type Hunk,
} from './model';

function file(path: string, over: Partial<ChangedFile> = {}): ChangedFile {
  return { path, status: 'modified', oldPath: null, added: 1, deleted: 1, binary: false, hunks: [[3, 1, 3, 1]], id: 'aa', ...over };
}

// a.txt as the base had it: "line 1".."line 10"; now line 3 is edited, line 6
// is gone and two lines were added at the end.
const HUNKS: Hunk[] = [
  [3, 1, 3, 1],
  [5, 0, 6, 1],
  [10, 2, 10, 0],
];

describe('line marks and the unified view', () => {
  it('marks added and modified lines and where lines were deleted', () => {
    const marks = lineMarks(HUNKS);
    expect([...marks.kinds]).toEqual([
      [3, 'mod'],
      [10, 'add'],
      [11, 'add'],
    ]);
    expect([...marks.deletedAfter]).toEqual([5]);
    expect([...lineMarks([[0, 0, 1, 2]]).deletedAfter]).toEqual([0]);
  });

  it('puts the base lines above the new ones, a deletion above the next line', () => {
    const old = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`);
    const rows = unifiedRows(11, HUNKS, old).map((r) => (r.kind === 'new' ? r.line : `-${r.text}`));
    expect(rows).toEqual([1, 2, '-line 3', 3, 4, 5, '-line 6', 6, 7, 8, 9, 10, 11]);
    // Everything deleted above the first line, and a file emptied altogether.
    expect(unifiedRows(1, [[0, 0, 1, 1]], ['gone']).map((r) => r.kind)).toEqual(['old', 'new']);
    expect(unifiedRows(0, [[0, 0, 1, 2]], ['a', 'b']).map((r) => r.kind)).toEqual(['old', 'old']);
  });

  it.each([
    [{ start: 3, end: 3 }, true],
    [{ start: 1, end: 2 }, false],
    [{ start: 4, end: 4 }, false],
    [{ start: 5, end: 5 }, true],
    [{ start: 6, end: 8 }, true],
    [{ start: 7, end: 9 }, false],
    [{ start: 11, end: 40 }, true],
  ])('a comment on %j touches changed lines: %s', (range, touches) => {
    expect(touchesChanges(range, HUNKS)).toBe(touches);
  });
});

describe('viewed marks', () => {
  it('turns into "changed since viewed" when the change differs, even with the same hunks', () => {
    const seen = file('a.txt');
    const marks = { 'a.txt': changeHash(seen) };
    expect(viewedState(seen, marks)).toBe('viewed');
    expect(viewedState({ ...seen, id: 'bb' }, marks)).toBe('changed');
    expect(viewedState({ ...seen, hunks: [[3, 2, 3, 1]] }, marks)).toBe('changed');
    expect(viewedState(file('b.txt'), marks)).toBe('unviewed');
    expect(viewedCount([seen, file('b.txt'), { ...seen, id: 'cc' }], marks)).toBe(1);
  });
});

describe('the list', () => {
  const files = [file('z.txt'), file('src/b.ts'), file('a.txt', { added: 10, deleted: 0 }), file('src/lib/c.ts'), file('src/a.ts')];

  it('groups by folder, the top first, and steps in that order', () => {
    expect(groupByFolder(files).map((g) => [g.dir, g.files.map((f) => f.path)])).toEqual([
      ['', ['a.txt', 'z.txt']],
      ['src', ['src/a.ts', 'src/b.ts']],
      ['src/lib', ['src/lib/c.ts']],
    ]);
    expect(listOrder(files)).toEqual(['a.txt', 'z.txt', 'src/a.ts', 'src/b.ts', 'src/lib/c.ts']);
    expect([...changedDirs(files)].sort()).toEqual(['src', 'src/lib']);
  });

  it('sums the header', () => {
    const base = { rev: 'HEAD', commit: 'c'.repeat(40), summary: 's' };
    expect(summaryText({ base, files, truncated: false })).toBe('5 files changed, +14 −4 since HEAD');
    expect(summaryText({ base: { ...base, rev: 'merge-base' }, files: [files[0]], truncated: false })).toBe(
      '1 file changed, +1 −1 since the merge base',
    );
    expect(summaryText({ base: { ...base, rev: 'ab'.repeat(20) }, files: [], truncated: false })).toBe(
      '0 files changed, +0 −0 since abababa',
    );
  });
});
