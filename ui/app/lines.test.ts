import { describe, expect, it } from 'vitest';
import { eachLine, splitLines } from './lines';

describe('lines', () => {
  it.each<[string, string[], string[]]>([
    ['a\r\nb\rc\nd', ['a', 'b', 'c', 'd'], ['1:a', '2:b', '3:c', '4:d']],
    ['a\n', ['a', ''], ['1:a']],
    ['\r\r\n\n', ['', '', '', ''], ['1:', '2:', '3:']],
    ['', [''], []],
  ])('%j splits and walks alike', (text, split, walked) => {
    expect(splitLines(text)).toEqual(split);
    const seen: string[] = [];
    eachLine(text, (line, n) => seen.push(`${n}:${line}`) > 0);
    expect(seen).toEqual(walked);
    // Every walked line is the code view's line of the same number.
    for (const entry of seen) {
      const n = Number(entry.slice(0, entry.indexOf(':')));
      expect(split[n - 1]).toBe(entry.slice(entry.indexOf(':') + 1));
    }
  });
});
