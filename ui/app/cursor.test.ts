import { describe, expect, it } from 'vitest';
import { cursorSelection, stepCursor, type CursorAction, type CursorState } from './cursor';

const LINES = 100;
const PAGE = 20;

/** Runs keys from `start` and answers the cursor, the keyboard's selection and the composer's range. */
function run(start: CursorState, actions: CursorAction[]) {
  let state = start;
  let compose = null;
  for (const action of actions) {
    const step = stepCursor(state, action, LINES, PAGE);
    state = step.state;
    compose = step.compose;
  }
  return { cursor: state.cursor, selection: cursorSelection(state), compose };
}

const at = (cursor: number, anchor: number | null = null): CursorState => ({ cursor, anchor });

describe('keys → cursor, selection and composer', () => {
  it.each<[string, CursorState, CursorAction[], number, [number, number] | null, [number, number] | null]>([
    ['down moves one line', at(5), ['cursorDown'], 6, null, null],
    ['up moves one line', at(5), ['cursorUp'], 4, null, null],
    ['up stops at the first line', at(1), ['cursorUp', 'cursorUp'], 1, null, null],
    ['down stops at the last line', at(100), ['cursorDown'], 100, null, null],
    ['page down moves a screen', at(5), ['pageDown'], 25, null, null],
    ['page down stops at the end', at(90), ['pageDown'], 100, null, null],
    ['page up stops at the start', at(10), ['pageUp'], 1, null, null],
    ['g and G jump to the ends', at(50), ['lastLine'], 100, null, null],
    ['g goes to line 1', at(50), ['firstLine'], 1, null, null],
    ['shift extends from the cursor', at(5), ['extendDown', 'extendDown'], 7, [5, 7], null],
    ['shift extends upward', at(5), ['extendUp', 'extendUp'], 3, [3, 5], null],
    ['shift back over the anchor flips the range', at(5), ['extendDown', 'extendUp', 'extendUp'], 4, [4, 5], null],
    ['a plain move drops the selection', at(5), ['extendDown', 'cursorDown'], 7, null, null],
    ['Esc clears the selection, the cursor stays', at(5), ['extendDown', 'extendDown', 'clearSelection'], 7, null, null],
    ['compose opens on the cursor line', at(9), ['compose'], 9, null, [9, 9]],
    ['compose opens on the selection', at(9), ['extendUp', 'extendUp', 'compose'], 7, null, [7, 9]],
    ['shift at the last line still selects it', at(100), ['extendDown'], 100, [100, 100], null],
  ])('%s', (_, start, actions, cursor, selection, compose) => {
    const result = run(start, actions);
    expect(result.cursor).toBe(cursor);
    expect(result.selection).toEqual(selection && { start: selection[0], end: selection[1] });
    expect(result.compose).toEqual(compose && { start: compose[0], end: compose[1] });
  });

  it('keeps the cursor on line 1 of an empty file', () => {
    expect(stepCursor(at(1), 'lastLine', 0, PAGE).state.cursor).toBe(1);
    expect(stepCursor(at(1), 'pageDown', 1, 0).state.cursor).toBe(1);
  });
});
