import { describe, expect, it } from 'vitest';
import { previewOf, type FileHead } from './file-head';
import { LONG_LINE_CHARS } from './lines';

const LONG = 'x'.repeat(LONG_LINE_CHARS);

describe('previewOf', () => {
  it.each<[string, FileHead, string[], number, number]>([
    // The line the head stops in waits, empty, unless it holds all the line shows.
    ['stops inside a short line', { text: 'a\nb\ncd', whole: false, lines: 5, lastLength: 4 }, ['a', 'b', '', '', ''], 3, 0],
    ['stops right after a break', { text: 'a\n', whole: false, lines: 3, lastLength: 7 }, ['a', '', ''], 2, 0],
    ['stops inside a long line past its cut', { text: `a\n${LONG}y`, whole: false, lines: 2, lastLength: 90_000 }, ['a', `${LONG}y`], 2, 90_000],
    ['stops inside a long line before its cut', { text: `a\n${LONG.slice(1)}`, whole: false, lines: 3, lastLength: 90_000 }, ['a', '', ''], 2, 0],
    ['a first line that is all of the head', { text: LONG, whole: false, lines: 1, lastLength: 2_000_000 }, [LONG], 1, 2_000_000],
  ])('%s', (_name, head, lines, line, length) => {
    const preview = previewOf(head);
    expect(preview).toEqual({ lines, line, length });
  });
});
