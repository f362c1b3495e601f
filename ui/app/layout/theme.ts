// Which palette shows: the reviewer's setting, else the desktop's colour
// preference, else dark.

export type ThemeChoice = 'system' | 'light' | 'dark';
/** What the desktop prefers; "none" when it expresses no preference. */
export type DesktopScheme = 'light' | 'dark' | 'none';
export type Theme = 'light' | 'dark';

export const THEME_CHOICES: readonly { value: ThemeChoice; label: string }[] = Object.freeze([
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
]);

export function shownTheme(choice: ThemeChoice, desktop: DesktopScheme): Theme {
  if (choice !== 'system') return choice;
  return desktop === 'light' ? 'light' : 'dark';
}

export function isDesktopScheme(value: unknown): value is DesktopScheme {
  return value === 'light' || value === 'dark' || value === 'none';
}
