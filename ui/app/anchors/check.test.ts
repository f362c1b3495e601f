import { describe, expect, it } from 'vitest';
import { seededRandom } from '../../testing/random';
import type { CommentContext, LineRange } from '../types';
import { checkAnchors, contextAround, type Anchorable, type Anchoring } from './check';
import { fileText } from './text';

// The file a comment on lines 5–6 (the body of `a`) was made on.
const BASE = ['import os', '', '', 'def a():', '    x = 1', '    return x', '', '', 'def b():', '    return 2', ''];
const RANGE = { start: 5, end: 6 };

function commentOn(lines: readonly string[], range: LineRange, held: Partial<Anchorable> = {}): Anchorable {
  return {
    range,
    snippet: lines.slice(range.start - 1, range.end).join('\n'),
    context: contextAround(lines, range),
    ...held,
  };
}

const anchored = (start: number, end: number): Anchoring => ({ anchor: 'anchored', range: { start, end }, originalRange: null });
const moved = (start: number, end: number): Anchoring => ({ anchor: 'moved', range: { start, end }, originalRange: RANGE });
const outdated = (start: number, end: number, originalRange: LineRange | null = null): Anchoring => ({
  anchor: 'outdated',
  range: { start, end },
  originalRange,
});

const insert = (lines: readonly string[], at: number, ...added: string[]) => [...lines.slice(0, at), ...added, ...lines.slice(at)];
const without = (lines: readonly string[], from: number, count: number) => [...lines.slice(0, from), ...lines.slice(from + count)];
const BODY = BASE.slice(4, 6);
const asFile = (lines: readonly string[] | null) => (lines === null ? null : fileText(lines.join('\n')));

describe('checking a comment against the file as it reads now', () => {
  const cases: { edit: string; held?: Partial<Anchorable>; lines: string[] | null; expected: Anchoring }[] = [
    { edit: 'nothing changed', lines: BASE, expected: anchored(5, 6) },
    { edit: 'lines changed below the range', lines: [...BASE.slice(0, 9), '    return 3', ''], expected: anchored(5, 6) },
    { edit: 'two lines inserted above', lines: insert(BASE, 1, '# one', '# two'), expected: moved(7, 8) },
    { edit: 'a line removed above', lines: without(BASE, 1, 1), expected: moved(4, 5) },
    { edit: 'the range’s text changed', lines: BASE.map((l) => (l === '    x = 1' ? '    x = 10' : l)), expected: outdated(5, 6) },
    { edit: 'the range deleted', lines: without(BASE, 4, 2), expected: outdated(5, 6) },
    { edit: 'moved elsewhere', lines: [...without(BASE, 4, 2).slice(0, 8), ...BODY, '    return 2', ''], expected: moved(9, 10) },
    {
      edit: 'duplicated, the range now elsewhere: the copy whose context matches',
      lines: ['def c():', ...BODY, '', ...insert(BASE, 0, '#')],
      expected: moved(10, 11),
    },
    {
      edit: 'duplicated with its context, the range now elsewhere',
      lines: ['#', '#', ...BASE.slice(1, 9), ...BASE.slice(1)],
      expected: outdated(5, 6),
    },
    { edit: 'duplicated below, the range unchanged', lines: [...BASE, ...BASE], expected: anchored(5, 6) },
    { edit: 'trailing white space only', lines: BASE.map((l) => (l === '    x = 1' ? '    x = 1  \t' : l)), expected: anchored(5, 6) },
    { edit: 'indentation changed', lines: BASE.map((l) => (l === '    x = 1' ? '  x = 1' : l)), expected: outdated(5, 6) },
    { edit: 'the file deleted', lines: null, expected: outdated(5, 6) },
    {
      edit: 'restored after it was outdated',
      held: { anchor: 'outdated' },
      lines: BASE,
      expected: anchored(5, 6),
    },
    {
      edit: 'restored to where it was made after it had moved',
      held: { anchor: 'moved', range: { start: 7, end: 8 }, originalRange: RANGE },
      lines: BASE,
      expected: anchored(5, 6),
    },
    {
      edit: 'moved, then a change below it: still moved from where it was made',
      held: { anchor: 'moved', range: { start: 7, end: 8 }, originalRange: RANGE },
      lines: [...insert(BASE, 1, '# one', '# two').slice(0, 11), '    return 3', ''],
      expected: moved(7, 8),
    },
    {
      edit: 'moved, then its text changed: outdated where it last was',
      held: { anchor: 'moved', range: { start: 7, end: 8 }, originalRange: RANGE },
      lines: insert(BASE, 1, '# one', '# two').map((l) => (l === '    return x' ? '    return y' : l)),
      expected: outdated(7, 8, RANGE),
    },
    {
      edit: 'outdated after moving, then back in yet another place',
      held: { anchor: 'outdated', range: { start: 7, end: 8 }, originalRange: RANGE },
      lines: insert(BASE, 0, '#'),
      expected: moved(6, 7),
    },
    {
      edit: 'several places and no context kept (an older review)',
      held: { context: null },
      lines: ['#', ...BASE.slice(0, 8), ...BASE.slice(0, 8)],
      expected: outdated(5, 6),
    },
    {
      edit: 'neither lines nor context kept: not moved to some empty line',
      held: { snippet: '', context: null },
      lines: insert(BASE, 0, '#'),
      expected: anchored(5, 6),
    },
  ];

  it('reads a file with Windows line breaks as the same lines', () => {
    const crlf = fileText(insert(BASE, 0, '#').join('\r\n'));
    expect(checkAnchors([commentOn(BASE, RANGE)], crlf)).toEqual([moved(6, 7)]);
  });

  it.each(cases)('$edit', ({ held, lines, expected }) => {
    expect(checkAnchors([commentOn(BASE, RANGE, held)], asFile(lines))).toEqual([expected]);
  });

  it('keeps up to three lines each side as context, fewer at the ends of the file', () => {
    expect(contextAround(BASE, RANGE)).toEqual({ above: ['', '', 'def a():'], below: ['', '', 'def b():'] });
    expect(contextAround(BASE, { start: 1, end: 1 })).toEqual({ above: [], below: ['', '', 'def a():'] });
    expect(contextAround(BASE, { start: 10, end: 11 })).toEqual({ above: ['', '', 'def b():'], below: [] });
  });

  it('compares with a range past the end of the file as it was made (no lines, empty snippet)', () => {
    const past = { range: { start: 40, end: 41 }, snippet: '', context: { above: [], below: [] } };
    expect(checkAnchors([past], asFile(BASE))).toEqual([anchored(40, 41)]);
  });
});

// The rule written the slow, obvious way: scan every position.
function naive(c: Anchorable, lines: readonly string[]): Anchoring {
  const t = (s: string) => s.trimEnd();
  const want = c.snippet.split('\n').map(t);
  const home = c.originalRange ?? c.range;
  const readsAt = (at: number, w: readonly string[]) => at >= 0 && at + w.length <= lines.length && w.every((l, k) => t(lines[at + k]) === l);
  const place = (start: number): Anchoring => {
    const range = { start, end: start + c.range.end - c.range.start };
    return range.start === home.start && range.end === home.end ? anchored(start, range.end) : { anchor: 'moved', range, originalRange: home };
  };
  if (readsAt(c.range.start - 1, want) && c.range.end <= lines.length) return place(c.range.start);
  let found: number[] = [];
  for (let at = 0; at < lines.length; at++) if (readsAt(at, want)) found.push(at);
  const ctx = c.context as CommentContext;
  if (found.length > 1) found = found.filter((at) => readsAt(at - ctx.above.length, ctx.above.map(t)) && readsAt(at + want.length, ctx.below.map(t)));
  return found.length === 1 ? place(found[0] + 1) : { anchor: 'outdated', range: c.range, originalRange: c.originalRange ?? null };
}

it('checks many comments at once exactly as one at a time by a full scan', () => {
  const random = seededRandom(22);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  // Few distinct lines, so that repeats and near-repeats abound.
  const vocabulary = ['{', '}', '', '  x = 1;', '  return x;', 'function f() {', '  y();', '  x = 1; '];
  for (let round = 0; round < 30; round++) {
    const before = Array.from({ length: 40 + Math.floor(random() * 40) }, () => pick(vocabulary));
    const comments = Array.from({ length: 25 }, () => {
      const start = 1 + Math.floor(random() * (before.length - 3));
      return commentOn(before, { start, end: start + Math.floor(random() * 3) });
    });
    let after = [...before];
    for (let e = 0; e < 4; e++) {
      const at = Math.floor(random() * after.length);
      after = random() < 0.5 ? insert(after, at, pick(vocabulary), pick(vocabulary)) : without(after, at, 1 + Math.floor(random() * 2));
    }
    expect(checkAnchors(comments, asFile(after))).toEqual(comments.map((c) => naive(c, after)));
  }
});

it('follows comments on thousands of distinct lines', () => {
  const before = Array.from({ length: 3000 }, (_, i) => `line ${i * 7919}`);
  const comments = before.map((_, i) => commentOn(before, { start: i + 1, end: i + 1 }));
  const results = checkAnchors(comments, asFile(['// added', ...before]));
  expect(results.filter((r, i) => r.anchor === 'moved' && r.range.start === i + 2)).toHaveLength(3000);
});
