import { describe, expect, it } from 'vitest';
import { signal } from '../runtime/signals';
import { pendingBusy } from './pending';

describe('pendingBusy', () => {
  it.each<[string, string[], string]>([
    ['one action', ['Saving plan…'], 'Saving plan…'],
    ['one action ended', ['Saving plan…', ''], ''],
    ['a later action ending while an earlier waits', ['Connecting…', 'Opening a…', ''], 'Connecting…'],
    ['both ended', ['Connecting…', 'Opening a…', '', ''], ''],
    ['an end with nothing pending', ['', ''], ''],
    ['the same label twice, one ended', ['Opening a…', 'Opening a…', ''], 'Opening a…'],
  ])('%s', (_name, writes, shown) => {
    const text = signal('');
    const busy = pendingBusy(text);
    for (const w of writes) busy.value = w;
    expect([text.value, busy.value, busy.peek()]).toEqual([shown, shown, shown]);
  });

  it('never leaves a label behind once every start has ended', () => {
    const text = signal('');
    const busy = pendingBusy(text);
    for (let i = 0; i < 5; i++) busy.value = `a${i}`;
    for (let i = 0; i < 5; i++) busy.value = '';
    busy.value = '';
    busy.value = 'b';
    busy.value = '';
    expect(text.value).toBe('');
  });
});
