// The window's arrangement as signals: its width, the pane widths and the
// side pane's state, and the theme. Views read it; `Ctrl+\`, the side
// button, the splitters and the "⋯" menu change it.
import { computed, signal, type ReadonlySignal, type Signal } from '../../runtime/signals';
import { shownWidths, sideMode, toggledSide, type PaneWidths, type SideMode } from './panes';
import { DEFAULT_PREFS, type PagePrefs } from './prefs';
import { shownTheme, type DesktopScheme, type Theme, type ThemeChoice } from './theme';

export interface LayoutModule {
  readonly windowWidth: Signal<number>;
  readonly treeWidth: Signal<number>;
  readonly sideWidth: Signal<number>;
  readonly sideShown: Signal<boolean>;
  readonly drawerOpen: Signal<boolean>;
  readonly themeChoice: Signal<ThemeChoice>;
  readonly desktopScheme: Signal<DesktopScheme>;
  readonly mode: ReadonlySignal<SideMode>;
  /** The widths as shown, held to what the window allows. */
  readonly widths: ReadonlySignal<PaneWidths>;
  readonly theme: ReadonlySignal<Theme>;
  toggleSide(): void;
  prefs(): PagePrefs;
  apply(prefs: PagePrefs): void;
}

export function createLayout(windowWidth = 1360): LayoutModule {
  const width = signal(windowWidth, 'layout.windowWidth');
  const treeWidth = signal(DEFAULT_PREFS.treeWidth, 'layout.treeWidth');
  const sideWidth = signal(DEFAULT_PREFS.sideWidth, 'layout.sideWidth');
  const sideShown = signal(DEFAULT_PREFS.sideShown, 'layout.sideShown');
  const drawerOpen = signal(false, 'layout.drawerOpen');
  const themeChoice = signal<ThemeChoice>(DEFAULT_PREFS.theme, 'layout.themeChoice');
  const desktopScheme = signal<DesktopScheme>('none', 'layout.desktopScheme');
  const mode = computed(() => sideMode(width.value, { shown: sideShown.value, drawerOpen: drawerOpen.value }));
  const widths = computed(() => shownWidths(width.value, mode.value, { tree: treeWidth.value, side: sideWidth.value }));
  const theme = computed(() => shownTheme(themeChoice.value, desktopScheme.value));
  return {
    windowWidth: width,
    treeWidth,
    sideWidth,
    sideShown,
    drawerOpen,
    themeChoice,
    desktopScheme,
    mode,
    widths,
    theme,
    toggleSide() {
      const next = toggledSide(width.peek(), { shown: sideShown.peek(), drawerOpen: drawerOpen.peek() });
      sideShown.value = next.shown;
      drawerOpen.value = next.drawerOpen;
    },
    prefs: () => ({
      theme: themeChoice.peek(),
      treeWidth: treeWidth.peek(),
      sideWidth: sideWidth.peek(),
      sideShown: sideShown.peek(),
    }),
    apply(prefs) {
      themeChoice.value = prefs.theme;
      treeWidth.value = prefs.treeWidth;
      sideWidth.value = prefs.sideWidth;
      sideShown.value = prefs.sideShown;
    },
  };
}
