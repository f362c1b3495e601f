// How the three panes share the window: the widths the reviewer chose,
// held to what the window allows, and where the side pane goes. Pure, so
// the rules are tested without a window.

/** Below this window width the side pane is a drawer over the code pane. */
export const DRAWER_BELOW = 1200;
/** The code pane never gets narrower than this while the window is at least its minimum. */
export const MIN_CODE = 480;
export const TREE_MIN = 200;
export const SIDE_MIN = 260;
export const SIDE_MAX = 640;
export const TREE_DEFAULT = 260;
export const SIDE_DEFAULT = 340;

/** Docked beside the code, hidden, or a drawer over the code (open or shut). */
export type SideMode = 'docked' | 'hidden' | 'drawer' | 'drawer-shut';

export interface SideState {
  /** The reviewer's choice at wide widths (`Ctrl+\` flips it). */
  shown: boolean;
  /** Whether the drawer is pulled out at narrow widths. */
  drawerOpen: boolean;
}

export function sideMode(windowWidth: number, state: SideState): SideMode {
  if (windowWidth < DRAWER_BELOW) return state.drawerOpen ? 'drawer' : 'drawer-shut';
  return state.shown ? 'docked' : 'hidden';
}

/** The state after the toggle: it opens or shuts the drawer, or shows or hides the docked pane. */
export function toggledSide(windowWidth: number, state: SideState): SideState {
  return windowWidth < DRAWER_BELOW
    ? { ...state, drawerOpen: !state.drawerOpen }
    : { ...state, shown: !state.shown };
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(high, value));

export interface PaneWidths {
  tree: number;
  side: number;
}

/**
 * The widths shown for the wanted ones: each within its own bounds, and
 * the file pane (then the docked side pane) giving way so the code pane
 * keeps MIN_CODE. The wanted widths themselves are kept for a wider window.
 */
export function shownWidths(windowWidth: number, mode: SideMode, wanted: PaneWidths): PaneWidths {
  const sideRoom = mode === 'docked' ? windowWidth - MIN_CODE - TREE_MIN : windowWidth - MIN_CODE;
  const side = Math.round(clamp(wanted.side, SIDE_MIN, Math.max(SIDE_MIN, Math.min(SIDE_MAX, sideRoom))));
  const docked = mode === 'docked' ? side : 0;
  const treeRoom = windowWidth - MIN_CODE - docked;
  const tree = Math.round(clamp(wanted.tree, TREE_MIN, Math.max(TREE_MIN, treeRoom)));
  return { tree, side };
}
