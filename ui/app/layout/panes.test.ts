import { describe, expect, it } from 'vitest';
import { MIN_CODE, shownWidths, sideMode, toggledSide, type SideMode } from './panes';

describe('the side pane', () => {
  it.each<[number, boolean, boolean, SideMode]>([
    [1920, true, false, 'docked'],
    [1200, true, false, 'docked'],
    [1200, false, true, 'hidden'],
    [1199, true, false, 'drawer-shut'],
    [900, true, true, 'drawer'],
  ])('at %i px (shown %s, drawer %s) is %s', (width, shown, drawerOpen, mode) => {
    expect(sideMode(width, { shown, drawerOpen })).toBe(mode);
  });

  it('the one toggle works the drawer when narrow and the docked pane when wide', () => {
    const start = { shown: true, drawerOpen: false };
    expect(toggledSide(900, start)).toEqual({ shown: true, drawerOpen: true });
    expect(toggledSide(1400, start)).toEqual({ shown: false, drawerOpen: false });
  });
});

describe('pane widths', () => {
  it.each<[string, number, SideMode, number, number]>([
    ['wide window: as wanted', 1920, 'docked', 300, 400],
    ['narrowest docked window', 1200, 'docked', 600, 340],
    ['drawer at the minimum window', 900, 'drawer-shut', 700, 340],
    ['hidden side pane', 1280, 'hidden', 900, 340],
  ])('the code pane keeps its minimum: %s', (_name, width, mode, tree, side) => {
    const shown = shownWidths(width, mode, { tree, side });
    const docked = mode === 'docked' ? shown.side : 0;
    expect(width - shown.tree - docked).toBeGreaterThanOrEqual(MIN_CODE);
    if (width === 1920) expect(shown).toEqual({ tree, side });
  });

  it('holds each pane within its own bounds', () => {
    expect(shownWidths(1920, 'docked', { tree: 20, side: 5000 })).toEqual({ tree: 200, side: 640 });
  });
});
