// The keyboard shortcuts as data: what each key does, where it applies, and
// how a key event is matched. The global handler and the shortcut sheet both
// read this table; a view that owns keys of its own adds its entries with
// `registerShortcuts` and binds them by id.

/** A key with its modifiers. `mod` is Ctrl, or Cmd on macOS. */
export interface Chord {
  key: string;
  mod?: boolean;
  shift?: boolean;
}

export type ShortcutScope = 'global' | 'code' | 'field' | 'list';

export interface Shortcut {
  /** The action's name; handlers are bound by it. */
  id: string;
  /** A Ctrl chord that works from a text field too: typing never makes it. */
  inFields?: boolean;
  scope: ShortcutScope;
  chords: readonly Chord[];
  /** How the sheet writes the keys, e.g. "Ctrl+P" or "n / p". */
  keys: string;
  description: string;
}

/** The sheet's headings, in order. */
export const SCOPE_TITLES: Readonly<Record<ShortcutScope, string>> = Object.freeze({
  global: 'Anywhere',
  code: 'Code view',
  list: 'Quick open and search results',
  field: 'In a text field',
});

const table: Shortcut[] = [
  { id: 'quickOpen', scope: 'global', chords: [{ key: 'p', mod: true }], keys: 'Ctrl+P', description: 'Open a file by name', inFields: true },
  {
    id: 'searchProject',
    inFields: true,
    scope: 'global',
    chords: [{ key: 'f', mod: true, shift: true }],
    keys: 'Ctrl+Shift+F',
    description: 'Search across the project',
  },
  {
    id: 'toggleSide',
    scope: 'global',
    chords: [{ key: '\\', mod: true }],
    keys: 'Ctrl+\\',
    description: 'Show or hide the comments pane',
    inFields: true,
  },
  { id: 'nextComment', scope: 'global', chords: [{ key: 'n' }], keys: 'n', description: 'Next comment, in export order' },
  { id: 'prevComment', scope: 'global', chords: [{ key: 'p' }], keys: 'p', description: 'Previous comment' },
  {
    id: 'nextFile',
    scope: 'global',
    chords: [{ key: ']' }],
    keys: ']',
    description: 'Next file in the listing (in the Changes tab: the next changed file)',
  },
  { id: 'prevFile', scope: 'global', chords: [{ key: '[' }], keys: '[', description: 'Previous file (or changed file)' },
  { id: 'toggleViewed', scope: 'global', chords: [{ key: 'v' }], keys: 'v', description: 'Mark the open changed file viewed, or not' },
  { id: 'toggleOldLines', scope: 'global', chords: [{ key: 'o' }], keys: 'o', description: 'Show or hide the old lines of the open file' },
  { id: 'shortcuts', scope: 'global', chords: [{ key: '?' }], keys: '?', description: 'Show this sheet' },
  { id: 'close', scope: 'global', chords: [{ key: 'Escape' }], keys: 'Esc', description: 'Close this sheet or quick open' },

  {
    id: 'cursorDown',
    scope: 'code',
    chords: [{ key: 'ArrowDown' }, { key: 'j' }],
    keys: '↓ / j',
    description: 'Move the line cursor down',
  },
  { id: 'cursorUp', scope: 'code', chords: [{ key: 'ArrowUp' }, { key: 'k' }], keys: '↑ / k', description: 'Move the line cursor up' },
  {
    id: 'extendDown',
    scope: 'code',
    chords: [{ key: 'ArrowDown', shift: true }, { key: 'J' }],
    keys: 'Shift+↓ / J',
    description: 'Extend the selection down',
  },
  {
    id: 'extendUp',
    scope: 'code',
    chords: [{ key: 'ArrowUp', shift: true }, { key: 'K' }],
    keys: 'Shift+↑ / K',
    description: 'Extend the selection up',
  },
  { id: 'pageDown', scope: 'code', chords: [{ key: 'PageDown' }], keys: 'PageDown', description: 'Down by a page' },
  { id: 'pageUp', scope: 'code', chords: [{ key: 'PageUp' }], keys: 'PageUp', description: 'Up by a page' },
  { id: 'firstLine', scope: 'code', chords: [{ key: 'g' }], keys: 'g', description: 'First line' },
  { id: 'lastLine', scope: 'code', chords: [{ key: 'G' }], keys: 'G', description: 'Last line' },
  {
    id: 'compose',
    scope: 'code',
    chords: [{ key: 'Enter' }, { key: 'c' }],
    keys: 'Enter / c',
    description: "Comment on the cursor's line or the selection",
  },
  { id: 'clearSelection', scope: 'code', chords: [{ key: 'Escape' }], keys: 'Esc', description: 'Clear the selection' },
  { id: 'findInFile', scope: 'code', chords: [{ key: 'f', mod: true }], keys: 'Ctrl+F', description: 'Find in the file', inFields: true },
  { id: 'wholeLine', scope: 'code', chords: [{ key: 'e' }], keys: 'e', description: 'Show the whole of a long line' },

  {
    id: 'listMove',
    scope: 'list',
    chords: [{ key: 'ArrowDown' }, { key: 'ArrowUp' }],
    keys: '↑ / ↓',
    description: 'Move through the results',
  },
  { id: 'listOpen', scope: 'list', chords: [{ key: 'Enter' }], keys: 'Enter', description: 'Open the result at its line' },

  {
    id: 'fieldSubmit',
    scope: 'field',
    chords: [{ key: 'Enter', mod: true }],
    keys: 'Ctrl+Enter',
    description: 'Add the comment',
  },
  { id: 'fieldSave', scope: 'field', chords: [{ key: 's', mod: true }], keys: 'Ctrl+S', description: 'Save the plan' },
  { id: 'fieldCancel', scope: 'field', chords: [{ key: 'Escape' }], keys: 'Esc', description: 'Cancel or close' },
];

/** Every shortcut, in the sheet's order within each scope. */
export function shortcuts(): readonly Shortcut[] {
  return table;
}

/** Adds (or replaces, by id) a view's own shortcuts. */
export function registerShortcuts(entries: readonly Shortcut[]): void {
  for (const entry of entries) {
    const at = table.findIndex((s) => s.id === entry.id);
    if (at >= 0) table[at] = entry;
    else table.push(entry);
  }
}

/** The part of a keyboard event the matcher reads. */
export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * Whether the event is the chord. A single printable character is compared
 * exactly and ignores Shift, which only chose the character ("?", "G");
 * letters under Ctrl/Cmd compare in any case.
 */
export function chordMatches(chord: Chord, event: KeyInput): boolean {
  if (event.altKey) return false;
  const mod = event.ctrlKey || event.metaKey;
  if (Boolean(chord.mod) !== mod) return false;
  const printable = chord.key.length === 1;
  if (printable && !chord.mod) return event.key === chord.key;
  if (Boolean(chord.shift) !== event.shiftKey) return false;
  return printable ? event.key.toLowerCase() === chord.key.toLowerCase() : event.key === chord.key;
}

/** Elements that take typed text: their own keys come first, and global shortcuts stay quiet. */
export function isTextField(element: Element | null): boolean {
  if (element === null) return false;
  const tag = element.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = ((element as HTMLInputElement).type || 'text').toLowerCase();
    return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file'].includes(type);
  }
  return (element as HTMLElement).isContentEditable === true;
}

/**
 * The shortcut of `scope` the event triggers, if any. While focus is in a
 * text field only the Ctrl chords marked for it fire: single keys are typing,
 * and the field's own keys are its business.
 */
export function findShortcut(
  event: KeyInput,
  focused: Element | null,
  scope: ShortcutScope = 'global',
): Shortcut | null {
  const typing = isTextField(focused);
  for (const entry of table) {
    if (entry.scope !== scope || (typing && entry.inFields !== true)) continue;
    if (entry.chords.some((chord) => chordMatches(chord, event))) return entry;
  }
  return null;
}
