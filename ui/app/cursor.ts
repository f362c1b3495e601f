// The code view's line cursor and the selection the keyboard makes from it,
// as a pure function of a key's action. The cursor is where the next comment
// goes; a selection exists once Shift has moved the cursor away from its
// anchor (or onto it). Opening the composer hands the range to the review.
import type { LineRange } from './types';

export interface CursorState {
  /** The cursor's line, 1-based. */
  cursor: number;
  /** Where a Shift-extended selection started, or null when there is none. */
  anchor: number | null;
}

export type CursorAction =
  | 'cursorDown'
  | 'cursorUp'
  | 'extendDown'
  | 'extendUp'
  | 'pageDown'
  | 'pageUp'
  | 'firstLine'
  | 'lastLine'
  | 'compose'
  | 'clearSelection';

export const CURSOR_ACTIONS: readonly CursorAction[] = [
  'cursorDown',
  'cursorUp',
  'extendDown',
  'extendUp',
  'pageDown',
  'pageUp',
  'firstLine',
  'lastLine',
  'compose',
  'clearSelection',
];

export function isCursorAction(id: string): id is CursorAction {
  return (CURSOR_ACTIONS as readonly string[]).includes(id);
}

export interface CursorStep {
  state: CursorState;
  /** The range to open the composer on, for `compose`. */
  compose: LineRange | null;
}

/** The keyboard's selection: anchor to cursor, in order. */
export function cursorSelection(state: CursorState): LineRange | null {
  if (state.anchor === null) return null;
  return { start: Math.min(state.anchor, state.cursor), end: Math.max(state.anchor, state.cursor) };
}

function clamp(line: number, lines: number): number {
  return Math.min(Math.max(line, 1), Math.max(lines, 1));
}

/**
 * The state after `action` over a file of `lines` shown lines, `page` lines
 * to a screen. A plain move drops the selection, as in an editor; Shift keeps
 * the anchor where the selection began.
 */
export function stepCursor(state: CursorState, action: CursorAction, lines: number, page: number): CursorStep {
  const move = (to: number, extend: boolean): CursorStep => ({
    state: { cursor: clamp(to, lines), anchor: extend ? (state.anchor ?? state.cursor) : null },
    compose: null,
  });
  const pageRows = Math.max(1, page);
  switch (action) {
    case 'cursorDown':
      return move(state.cursor + 1, false);
    case 'cursorUp':
      return move(state.cursor - 1, false);
    case 'extendDown':
      return move(state.cursor + 1, true);
    case 'extendUp':
      return move(state.cursor - 1, true);
    case 'pageDown':
      return move(state.cursor + pageRows, false);
    case 'pageUp':
      return move(state.cursor - pageRows, false);
    case 'firstLine':
      return move(1, false);
    case 'lastLine':
      return move(lines, false);
    case 'compose':
      return {
        state: { cursor: state.cursor, anchor: null },
        compose: cursorSelection(state) ?? { start: state.cursor, end: state.cursor },
      };
    case 'clearSelection':
      return { state: { cursor: state.cursor, anchor: null }, compose: null };
  }
}
