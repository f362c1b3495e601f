import { Parser } from 'commonmark';
import { describe, expect, it } from 'vitest';
import { codeSpan } from './markdown-out';

describe('codeSpan', () => {
  it.each<[string, string]>([
    ['src/app.py', 'src/app.py'],
    ['a`b', 'a`b'],
    ['`lead', '`lead'],
    ['trail``', 'trail``'],
    [' both ', ' both '],
    ['two\nlines', 'two lines'],
  ])('%j reads back as %j', (text, literal) => {
    const span = new Parser().parse(`x ${codeSpan(text)} y`).firstChild?.firstChild?.next;
    expect([span?.type, span?.literal]).toEqual(['code', literal]);
  });
});
