// The theme's colours, read from the style sheet itself, against the WCAG
// contrast floors: 4.5:1 for text, 3:1 for marks that carry meaning (the
// gutter's bars, the cursor's outline, the focus ring). Every pairing the
// style sheet makes is listed once, as text on background, and checked in
// the dark palette and in the light one.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'styles.css'), 'utf8');

/** The custom properties of the first rule whose selector is exactly `selector`. */
function block(source: string, selector: string): Map<string, string> {
  const at = source.indexOf(`${selector} {`);
  if (at < 0) throw new Error(`no rule ${selector}`);
  const body = source.slice(source.indexOf('{', at) + 1, source.indexOf('}', at));
  const vars = new Map<string, string>();
  for (const m of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) vars.set(m[1], m[2].trim());
  return vars;
}

const dark = block(css, ':root');
const lightOverrides = block(css, ':root[data-theme="light"]');
const light = new Map([...dark, ...lightOverrides]);
const preferred = block(css.slice(css.indexOf('@media (prefers-color-scheme: light)')), ':root:not([data-theme="dark"])');

type Rgba = [number, number, number, number];

function hex(value: string): Rgba {
  const m = /^#([0-9a-f]{6})$/i.exec(value);
  if (m === null) throw new Error(`not a colour: ${value}`);
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255, 1];
}

/** A colour as the style sheet writes it: a variable, a hex value, or `mix(a p% b)` (color-mix in sRGB; b may be transparent). */
type Paint = string | { mix: [Paint, number, Paint | 'transparent'] };

function resolve(paint: Paint, palette: Map<string, string>): Rgba {
  if (typeof paint === 'string') {
    const value = paint.startsWith('--') ? palette.get(paint) : paint;
    if (value === undefined) throw new Error(`no variable ${paint}`);
    return hex(value);
  }
  const [a, p, b] = paint.mix;
  const x = resolve(a, palette);
  const w = p / 100;
  if (b === 'transparent') return [x[0], x[1], x[2], w];
  const y = resolve(b, palette);
  // Premultiplied, as color-mix does; both opaque here.
  return [x[0] * w + y[0] * (1 - w), x[1] * w + y[1] * (1 - w), x[2] * w + y[2] * (1 - w), 1];
}

/** `top` painted over the opaque `under`. */
function over(top: Rgba, under: Rgba): Rgba {
  const a = top[3];
  return [top[0] * a + under[0] * (1 - a), top[1] * a + under[1] * (1 - a), top[2] * a + under[2] * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** A background, as layers from the bottom up (each later one painted over the ones before). */
type Ground = Paint[];

const HOVER: Paint = { mix: ['--bg-2', 60, 'transparent'] };
/** The tint under matched characters in search results and quick open. */
const MATCH: Paint = { mix: ['--warn', 35, 'transparent'] };
const OLD_LINE: Paint = { mix: ['--bad', 12, 'transparent'] };

const PLAIN: Ground[] = [['--bg'], ['--bg-2'], ['--bg-3'], ['--panel']];
/** Where code is read: the code view's rows, plain, hovered and selected. */
const CODE: Ground[] = [['--bg'], ['--bg', HOVER], ['--sel']];

/** Every text colour and the backgrounds the style sheet puts it on. */
const TEXT: [Paint, Ground[]][] = [
  ['--fg', [...PLAIN, ...CODE, ['--bg', MATCH], ['--panel', MATCH], ['--sel', MATCH]]],
  ['--fg-dim', [...PLAIN, ['--sel'], ['--bg', OLD_LINE]]],
  // On --bg-3 and --sel muted text takes --fg-dim instead.
  ['--fg-mute', [['--bg'], ['--bg-2'], ['--panel'], ['--bg', HOVER]]],
  ['--accent', [...PLAIN, ['--sel']]],
  ['--accent-2', [...PLAIN, ['--sel']]],
  ['--ok', [...PLAIN, ['--sel']]],
  ['--warn', [...PLAIN, ['--sel'], [{ mix: ['--warn', 15, '--bg-2'] }]]],
  ['--bad', [...PLAIN, [{ mix: ['--bad', 12, '--bg-2'] }], ['--bg', OLD_LINE]]],
  ['--tok-comment', CODE],
  ['--tok-string', CODE],
  ['--tok-keyword', CODE],
  ['--tok-number', CODE],
  ['--tok-fn', CODE],
  ['--tok-key', CODE],
  ['--on-accent', [['--accent']]],
  // The news badge, and the current find match.
  ['--bg', [['--accent'], ['--warn']]],
];

/** Marks that carry meaning without text: the gutter's bars, the cursor's outline, the focus ring. */
const MARKS: [Paint, Ground[]][] = [
  ['--focus', [...PLAIN, ['--sel']]],
  ['--accent', [['--bg'], ['--sel']]],
  ['--ok', [['--bg'], ['--sel']]],
  ['--accent-2', [['--bg'], ['--sel']]],
  ['--bad', [['--bg'], ['--sel']]],
  ['--warn', [['--bg'], ['--sel']]],
  ['--fg-mute', [['--bg'], ['--panel']]],
];

function name(paint: Paint): string {
  return typeof paint === 'string' ? paint : `mix(${name(paint.mix[0])} ${paint.mix[1]}% ${name(paint.mix[2])})`;
}

function shortfalls(pairs: [Paint, Ground[]][], palette: Map<string, string>, floor: number): string[] {
  const out: string[] = [];
  for (const [text, grounds] of pairs) {
    for (const ground of grounds) {
      const base = ground.reduce<Rgba>((under, layer) => over(resolve(layer, palette), under), [0, 0, 0, 1]);
      const ratio = contrast(over(resolve(text, palette), base), base);
      if (ratio < floor) out.push(`${name(text)} on ${ground.map(name).join(' + ')}: ${ratio.toFixed(2)}`);
    }
  }
  return out;
}

describe('theme contrast', () => {
  it.each([
    ['dark', dark],
    ['light', light],
  ])('every text colour reaches 4.5:1 and every mark 3:1 in the %s palette', (_name, palette) => {
    expect(shortfalls(TEXT, palette, 4.5)).toEqual([]);
    expect(shortfalls(MARKS, palette, 3)).toEqual([]);
  });

  it('gives a light preference the same palette as data-theme="light"', () => {
    expect(Object.fromEntries(preferred)).toEqual(Object.fromEntries(lightOverrides));
  });

  it('measures contrast as WCAG does', () => {
    expect(contrast(hex('#000000'), hex('#ffffff'))).toBeCloseTo(21, 5);
    expect(contrast(hex('#777777'), hex('#ffffff'))).toBeCloseTo(4.48, 2);
  });
});
