import { expect, it } from 'vitest';
import { createReview } from '../review';
import { contextAround } from './check';
import { reanchorFile } from './reanchor';
import { fileText } from './text';

const LINES = ['a', 'b', 'c', 'd'];

function review() {
  const r = createReview();
  for (const [file, start] of [['x.py', 2], ['y.py', 2], ['x.py', 4]] as const) {
    const range = { start, end: start };
    r.addComment({ file, start, snippet: LINES[start - 1], context: contextAround(LINES, range) });
  }
  return r.comments.value;
}

it('gives new records only to the comments of the file whose state changed, and the same list when none did', () => {
  const all = review();
  expect(reanchorFile(all, 'x.py', fileText(LINES.join('\n')))).toEqual({ comments: all, changed: [] });
  expect(reanchorFile(all, 'z.py', null).comments).toBe(all);

  const { comments, changed } = reanchorFile(all, 'x.py', fileText('new\na\nb\nc\nx'));
  expect(changed.map((c) => [c.id, c.anchor, c.range, c.originalRange])).toEqual([
    [all[0].id, 'moved', { start: 3, end: 3 }, { start: 2, end: 2 }],
    [all[2].id, 'outdated', { start: 4, end: 4 }, null],
  ]);
  expect(comments).toEqual([changed[0], all[1], changed[1]]);
  expect(comments[1]).toBe(all[1]);
  expect(Object.keys(changed[0])).toEqual(Object.keys(all[0]));
});
