import { describe, expect, it } from 'vitest';
import { findCountText, findMatches, firstMatchFrom, stepMatch } from './find';

const LINES = ['Select name FROM users', 'select * from SELECT', '', 'nothing here', 'selectselect'];

describe('findMatches', () => {
  it.each<[string, boolean, number, [number, number][]]>([
    ['select', false, 5, [[1, 0], [2, 0], [2, 14], [5, 0], [5, 6]]],
    ['select', true, 5, [[2, 0], [5, 0], [5, 6]]],
    ['SELECT', true, 5, [[2, 14]]],
    ['from', false, 2, [[1, 12], [2, 9]]],
    ['select', false, 1, [[1, 0]]],
    ['absent', false, 5, []],
    ['', false, 5, []],
  ])('"%s" (case %s, %i lines shown)', (query, caseSensitive, shown, expected) => {
    const { matches, byLine } = findMatches(LINES, shown, query, caseSensitive);
    expect(matches.map((m) => [m.line, m.start])).toEqual(expected);
    for (const m of matches) expect(m.end - m.start).toBe(query.length);
    expect([...byLine.values()].flat()).toEqual(matches.map((_, i) => i));
  });

  it('does not count overlapping matches twice', () => {
    expect(findMatches(['aaaa'], 1, 'aa', false).matches.map((m) => m.start)).toEqual([0, 2]);
  });

  it('keeps offsets in the original line when lower-casing changes its length', () => {
    // "İ" lower-cases to two code units; the match after it must still point at "x".
    const { matches } = findMatches(['İ x X'], 1, 'x', false);
    expect(matches.map((m) => m.start)).toEqual([2, 4]);
  });

  it.each<[string, string, string, number[]]>([
    ['a query holding "İ"', 'Welcome to İstanbul, İSTANBUL', 'İstanbul', [11, 21]],
    ['final and medial sigma', 'ΟΔΟΣ οδος', 'οδος', [0, 5]],
  ])('folds case alike in query and line: %s', (_name, line, query, starts) => {
    const { matches } = findMatches([line], 1, query, false);
    expect(matches.map((m) => m.start)).toEqual(starts);
    for (const m of matches) expect(m.end - m.start).toBe(query.length);
  });

  it('finds in every shown line of a long file', () => {
    const lines = Array.from({ length: 6000 }, (_, i) => (i % 1000 === 999 ? 'needle' : 'hay'));
    expect(findMatches(lines, 6000, 'NEEDLE', false).matches.map((m) => m.line)).toEqual([1000, 2000, 3000, 4000, 5000, 6000]);
  });
});

describe('stepping through matches', () => {
  const matches = findMatches(LINES, 5, 'select', false).matches; // lines 1, 2, 2, 5, 5

  it.each<[string, number, 1 | -1, number, number]>([
    ['next from the first', 0, 1, 1, 1],
    ['next from the last wraps to the first', 4, 1, 1, 0],
    ['previous from the first wraps to the last', 0, -1, 1, 4],
    ['previous', 3, -1, 1, 2],
    ['next with none current starts at the cursor line', -1, 1, 3, 3],
    ['next with none current past the last match wraps', -1, 1, 99, 0],
    ['previous with none current goes before the cursor line', -1, -1, 5, 2],
    ['previous with none current before the first wraps', -1, -1, 1, 4],
  ])('%s', (_, current, dir, fromLine, expected) => {
    expect(stepMatch(matches, current, dir, fromLine)).toBe(expected);
  });

  it('answers -1 with no matches', () => {
    expect(stepMatch([], -1, 1)).toBe(-1);
    expect(firstMatchFrom([], 3)).toBe(-1);
  });

  it('goes once round all matches and back to the start', () => {
    let i = 0;
    const seen = [];
    for (let n = 0; n < matches.length; n++) seen.push((i = stepMatch(matches, i, 1)));
    expect(seen).toEqual([1, 2, 3, 4, 0]);
  });

  it.each([
    [2, 17, '3/17'],
    [-1, 17, '0/17'],
    [0, 1, '1/1'],
    [-1, 0, 'No results'],
  ])('count %i of %i reads %s', (current, total, text) => {
    expect(findCountText(current, total)).toBe(text);
  });
});
