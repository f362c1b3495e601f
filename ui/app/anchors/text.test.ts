import { expect, it } from 'vitest';
import { fileText, lineAt, lineIs, lineKey, stringKey } from './text';

it('breaks lines where the code view does, and reads each without its trailing white space', () => {
  const texts = ['', '\n', 'a', 'a\n', 'a\r\nb\r\n', 'a\rb\r\nc\nd', 'x \t\n\u00a0y\u3000\r\n\n  \nz  ', '\r\r\n\n'];
  for (const text of texts) {
    const f = fileText(text);
    const lines = text.split(/\r\n|\r|\n/);
    expect(f.count).toBe(lines.length);
    for (let i = 0; i < f.count; i++) {
      const want = lines[i].trimEnd();
      expect(lineAt(f, i)).toBe(want);
      expect(lineIs(f, i, want)).toBe(true);
      expect(lineIs(f, i, `${want}.`)).toBe(false);
      expect(lineKey(f, i)).toBe(stringKey(want));
    }
  }
});
