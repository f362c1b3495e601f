import { describe, expect, it } from 'vitest';
import { compileQuery, fromWire, searchFiles, searchLines, MAX_LINE_TEXT } from './textsearch';

const find = (text: string, query: string, caseSensitive = false, regex = false) =>
  searchLines('f.txt', text, compileQuery(query, { caseSensitive, regex }), 100).map(
    (m) => `${m.line}:${m.column}:${m.length}:${m.text}`,
  );

describe('searchLines', () => {
  it.each<[string, string, string, boolean, boolean, string[]]>([
    ['ignores case', 'Alpha\nbeta ALPHA\n', 'alpha', false, false, ['1:1:5:Alpha', '2:6:5:beta ALPHA']],
    ['keeps case', 'Alpha\nbeta alpha\n', 'alpha', true, false, ['2:6:5:beta alpha']],
    ['literal dot', 'abc\na.c\n', 'a.c', true, false, ['2:1:3:a.c']],
    ['regex dot', 'abc\na.c\n', 'a.c', true, true, ['1:1:3:abc', '2:1:3:a.c']],
    ['literal slash and brackets', 'a[0]/b\n', '[0]/', true, false, ['1:2:4:a[0]/b']],
    ['UTF-16 columns', 'é😀 needle\n', 'needle', true, false, ['1:5:6:é😀 needle']],
    ['non-ASCII case folding', 'Été\n', 'éTÉ', false, false, ['1:1:3:Été']],
    ['literal hyphen and the rest of the syntax', 'x-y\na-b.c*(d)\n', 'a-b.c*(d)', false, false, ['2:1:9:a-b.c*(d)']],
    ['a lone CR ends a line, as in the code view', 'one\rtwo end\r\rx', 'end', true, false, ['2:5:3:two end']],
    ['CRLF lines lose the CR', 'one\r\ntwo end\r\n', 'end$', true, true, ['2:5:3:two end']],
    ['no hit inside a CRLF line end', 'a  \r\nb\r\n', '\\s+$', true, true, ['1:2:2:a  ']],
    ['the CR of CRLF not in any line', 'a\r\nb\r\n', '\\r', true, true, []],
    ['a lone CR ends a line', 'one foo\rbar two\n', '^bar', true, true, ['2:1:3:bar two']],
    ['CR, CR and LF give three lines', 'a\r\rb\n', '^$', true, true, ['2:1:0:']],
    ['anchors per line', 'xa\nab\n', '^a', true, true, ['2:1:1:ab']],
    ['one result per line', 'x x\n', 'x', true, false, ['1:1:1:x x']],
    ['last line without a break', 'a\nneedle', 'needle', true, false, ['2:1:6:needle']],
    ['empty match on an empty line', 'a\n\nb', 'x*', true, true, ['1:1:0:a', '2:1:0:', '3:1:0:b']],
  ])('%s', (_name, text, query, caseSensitive, regex, expected) => {
    expect(find(text, query, caseSensitive, regex)).toEqual(expected);
  });

  it('keeps the part of a long line around its match, never half a surrogate pair', () => {
    const needle = compileQuery('needle', { caseSensitive: true, regex: false });
    const near = `needle${'x'.repeat(MAX_LINE_TEXT - 1)}😀tail`;
    expect(searchLines('f', near, needle, 1)[0]).toEqual({ path: 'f', line: 1, column: 1, length: 6, text: near.slice(0, 6 + MAX_LINE_TEXT - 1) });
    const far = `${'😀'.repeat(2500)}aneedle${'b'.repeat(5000)}`;
    const [match] = searchLines('f', far, needle, 1);
    // 24 code units back from the match would split an emoji: the part starts before it.
    expect(match).toEqual({ path: 'f', line: 1, column: 5002, length: 6, textFrom: 4976, text: `${'😀'.repeat(12)}aneedle${'b'.repeat(MAX_LINE_TEXT)}` });
  });

  it("reads the host's answer, a long line's part with where it starts", () => {
    const wire = { files: [{ path: 'min.js', lines: [1, 7001, 6, [6976, 'aneedle'], 2, 1, 6, 'needle'] as (number | string | [number, string])[] }], capped: false };
    expect(fromWire(wire).results).toEqual([
      { path: 'min.js', line: 1, column: 7001, length: 6, text: 'aneedle', textFrom: 6976 },
      { path: 'min.js', line: 2, column: 1, length: 6, text: 'needle' },
    ]);
  });
});

describe('compileQuery', () => {
  it.each(['(', '[a-', 'a{2,1}', '*'])('"%s" as a regex fails with a readable reason', (query) => {
    expect(() => compileQuery(query, { caseSensitive: true, regex: true })).toThrow(
      /^invalid regular expression: [A-Za-z]/,
    );
  });
  it('takes the same text as a literal', () => {
    expect(compileQuery('(', { caseSensitive: true, regex: false }).test('call(')).toBe(true);
  });
});

describe('searchFiles', () => {
  const files: Record<string, string | null> = {
    'a.txt': 'x1\nx2\n',
    'bin.dat': 'x\0',
    'skip.txt': null,
    'b.txt': 'x3\n',
  };
  const read = async (path: string) => files[path] ?? null;
  const paths = Object.keys(files);

  it('answers in the given order, skipping unreadable and binary files', async () => {
    const answer = await searchFiles(paths, read, 'x', { caseSensitive: true, regex: false });
    expect(answer.results.map((m) => `${m.path}:${m.line}`)).toEqual(['a.txt:1', 'a.txt:2', 'b.txt:1']);
    expect(answer.capped).toBe(false);
  });

  it.each([
    [2, ['a.txt:1', 'a.txt:2'], true],
    [3, ['a.txt:1', 'a.txt:2', 'b.txt:1'], false],
    [0, [], true],
  ])('with maxResults %d answers %j, capped %s, and hands on the same lines as found', async (maxResults, places, capped) => {
    const handed: string[] = [];
    const answer = await searchFiles(paths, read, 'x', { caseSensitive: true, regex: false, maxResults }, undefined, (ms) =>
      handed.push(...ms.map((m) => `${m.path}:${m.line}`)),
    );
    expect(answer.results.map((m) => `${m.path}:${m.line}`)).toEqual(places);
    expect(handed).toEqual(places);
    expect(answer.capped).toBe(capped);
  });

  it('stops reading at the cap and matches nothing for an empty query', async () => {
    const many = Array.from({ length: 400 }, (_, i) => `f${i}`);
    const reads: string[] = [];
    const answer = await searchFiles(
      many,
      async (p) => {
        reads.push(p);
        return 'x\n';
      },
      'x',
      { caseSensitive: true, regex: false, maxResults: 3 },
    );
    expect(answer.capped).toBe(true);
    expect(reads.length).toBeLessThan(many.length);
    expect(await searchFiles(many, read, '', { caseSensitive: true, regex: false })).toEqual({
      results: [],
      capped: false,
    });
  });
});
