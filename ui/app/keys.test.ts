// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { chordMatches, findShortcut, isTextField, registerShortcuts, shortcuts, type KeyInput } from './keys';

const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('global shortcuts', () => {
  afterEach(() => document.body.replaceChildren());

  it.each<[string, KeyInput, string | null]>([
    ['Ctrl+P', key('p', { ctrlKey: true }), 'quickOpen'],
    ['Cmd+P', key('p', { metaKey: true }), 'quickOpen'],
    ['Ctrl+Shift+F', key('F', { ctrlKey: true, shiftKey: true }), 'searchProject'],
    ['Ctrl+F is the code view’s', key('f', { ctrlKey: true }), null],
    ['n', key('n'), 'nextComment'],
    ['p', key('p'), 'prevComment'],
    ['Shift+N is not n', key('N', { shiftKey: true }), null],
    [']', key(']'), 'nextFile'],
    ['[', key('['), 'prevFile'],
    ['? (typed with Shift)', key('?', { shiftKey: true }), 'shortcuts'],
    ['Esc', key('Escape'), 'close'],
    ['Alt+n', key('n', { altKey: true }), null],
    ['Ctrl+N', key('n', { ctrlKey: true }), null],
    ['j belongs to the code view', key('j'), null],
  ])('%s', (_name, event, id) => {
    expect(findShortcut(event, document.body)?.id ?? null).toBe(id);
  });

  it.each([
    ['<input>', () => document.createElement('input')],
    ['<input type="search">', () => Object.assign(document.createElement('input'), { type: 'search' })],
    ['<textarea>', () => document.createElement('textarea')],
    ['<select>', () => document.createElement('select')],
  ])('in %s only the Ctrl chords fire', (_name, make) => {
    const field = make();
    document.body.append(field);
    for (const event of [key('n'), key('p'), key('?'), key('Escape'), key('v')]) {
      expect(findShortcut(event, field)).toBeNull();
    }
    expect(findShortcut(key('p', { ctrlKey: true }), field)?.id).toBe('quickOpen');
    expect(findShortcut(key('F', { ctrlKey: true, shiftKey: true }), field)?.id).toBe('searchProject');
    expect(findShortcut(key('\\', { ctrlKey: true }), field)?.id).toBe('toggleSide');
    expect(findShortcut(key('f', { ctrlKey: true }), field, 'code')?.id).toBe('findInFile');
    expect(findShortcut(key('j'), field, 'code')).toBeNull();
  });

  it('a checkbox or a button is not a text field', () => {
    const box = Object.assign(document.createElement('input'), { type: 'checkbox' });
    expect(isTextField(box)).toBe(false);
    expect(isTextField(document.createElement('button'))).toBe(false);
    expect(findShortcut(key('n'), box)?.id).toBe('nextComment');
  });
});

describe('the key table', () => {
  it('names every id once and lists the code-view keys for the sheet', () => {
    const ids = shortcuts().map((s) => s.id);
    expect(new Set(ids).size).toBe(ids.length);
    const code = shortcuts().filter((s) => s.scope === 'code').map((s) => s.keys);
    expect(code).toEqual(['↓ / j', '↑ / k', 'Shift+↓ / J', 'Shift+↑ / K', 'PageDown', 'PageUp', 'g', 'G', 'Enter / c', 'Esc', 'Ctrl+F', 'e']);
  });

  it('lets a view add its own scope of keys and find them', () => {
    registerShortcuts([{ id: 'cursorDown', scope: 'code', chords: [{ key: 'j' }], keys: 'j', description: 'Down' }]);
    expect(findShortcut(key('j'), null, 'code')?.id).toBe('cursorDown');
    expect(findShortcut(key('j'), null, 'global')).toBeNull();
  });

  it.each<[string, Parameters<typeof chordMatches>[0], KeyInput, boolean]>([
    ['named keys compare Shift', { key: 'ArrowDown' }, key('ArrowDown', { shiftKey: true }), false],
    ['named keys with Shift', { key: 'ArrowDown', shift: true }, key('ArrowDown', { shiftKey: true }), true],
    ['G is Shift+g', { key: 'G' }, key('G', { shiftKey: true }), true],
    ['g is not G', { key: 'G' }, key('g'), false],
  ])('%s', (_name, chord, event, expected) => {
    expect(chordMatches(chord, event)).toBe(expected);
  });
});
