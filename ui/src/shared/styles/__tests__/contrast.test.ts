import { describe, expect, it } from 'vitest';

// The test runner blanks every CSS import (?raw too), so the file is read from
// disk (tests run from ui/); the module name is a variable because the UI's
// types know no Node.
const fsModule = 'node:fs';
const { readFileSync } = (await import(/* @vite-ignore */ fsModule)) as {
  readFileSync(path: string, encoding: 'utf8'): string;
};
const tokensCss = readFileSync('src/shared/styles/tokens.css', 'utf8');
const presetsCss = readFileSync('src/settings/components/themes.css', 'utf8');

// Reads the colour tokens straight from the stylesheet, so a later edit of a
// value is checked against the ratio it must keep, in both themes.

type Rgb = [number, number, number];
type Tokens = Map<string, string>;

function block(css: string, selector: string, optional = false): Tokens {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(`(?:^|\\n)${escaped}\\s*\\{([^}]*)\\}`).exec(css);
  if (!match && optional) return new Map();
  if (!match) throw new Error(`no ${selector} block`);
  const tokens: Tokens = new Map();
  for (const [, name, value] of match[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) tokens.set(name, value.trim());
  return tokens;
}

const light = block(tokensCss, ':root');
const dark = new Map([...light, ...block(tokensCss, ':root.dark')]);

function hex(value: string): Rgb {
  const m = /^#([0-9a-f]{6})$/i.exec(value);
  if (!m) throw new Error(`not a six-digit colour: ${value}`);
  return [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16)) as Rgb;
}

// Resolves var() chains and the one colour-mix form the tokens use (a tint of
// a colour over transparent), compositing the tint over the given backdrop.
function resolve(tokens: Tokens, value: string, backdrop?: Rgb): Rgb {
  const v = value.trim();
  const ref = /^var\((--[\w-]+)\)$/.exec(v);
  if (ref) {
    const next = tokens.get(ref[1]);
    if (next === undefined) throw new Error(`undefined token ${ref[1]}`);
    return resolve(tokens, next, backdrop);
  }
  const tint = /^color-mix\(in srgb,\s*(.+?)\s+(\d+(?:\.\d+)?)%,\s*transparent\)$/.exec(v);
  if (tint) {
    if (!backdrop) throw new Error(`a translucent colour needs a backdrop: ${v}`);
    const colour = resolve(tokens, tint[1]);
    const share = Number(tint[2]) / 100;
    return colour.map((c, i) => Math.round(c * share + backdrop[i] * (1 - share))) as Rgb;
  }
  return hex(v);
}

function luminance([r, g, b]: Rgb): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function ratio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const TEXT = 4.5;
const NON_TEXT = 3;

// [foreground, background, minimum, where it shows]
const pairs: [string, string, number, string][] = [
  ['--text', '--surface', TEXT, 'body text'],
  ['--text-muted', '--surface', TEXT, 'secondary text'],
  ['--text-muted', '--bg', TEXT, 'secondary text on the page'],
  ['--text-faint', '--surface', TEXT, 'nav group headings, "Not set", field help'],
  ['--text-faint', '--bg', TEXT, 'faint text on the page'],
  ['--color-primary-text', '--surface', TEXT, 'links'],
  ['--color-primary-text', '--bg', TEXT, 'links on the page'],
  ['--color-primary-text', '--nav-active-bg', TEXT, 'the active navigation link'],
  ['--color-on-primary', '--color-primary', TEXT, 'primary button label'],
  ['--color-on-primary', '--color-primary-hover', TEXT, 'hovered primary button label'],
  ['--focus-ring-color', '--surface', NON_TEXT, 'focus ring on a card'],
  ['--focus-ring-color', '--bg', NON_TEXT, 'focus ring on the page'],
  ['--focus-ring-color', '--surface-muted', NON_TEXT, 'focus ring on a muted panel'],
  ['--danger', '--danger-soft', TEXT, 'danger badges (expired, out of stock, deleted)'],
  ['--warning', '--warning-soft', TEXT, 'warning badges (low stock)'],
  ['--success', '--success-soft', TEXT, 'success badges'],
  ['--info', '--info-soft', TEXT, 'information badges'],
  ['--danger', '--surface', TEXT, 'error text beside a field'],
];

function shortfalls(tokens: Tokens, table: typeof pairs): string[] {
  // The backdrop of a tinted background is the surface it is drawn on.
  const surface = resolve(tokens, 'var(--surface)');
  return table.flatMap(([fg, bg, min, where]) => {
    const back = resolve(tokens, `var(${bg})`, surface);
    const r = ratio(resolve(tokens, `var(${fg})`, back), back);
    return r < min ? [`${fg} on ${bg} (${where}): ${r.toFixed(2)}:1 < ${min}:1`] : [];
  });
}

describe('colour tokens keep their contrast', () => {
  for (const [theme, tokens] of [['light', light], ['dark', dark]] as const) {
    it(`${theme} theme`, () => {
      expect(shortfalls(tokens, pairs)).toEqual([]);
    });
  }
});

// A store preset recolours the primary; what it paints as text must stay as
// readable as the default's.
describe('colour presets keep their text readable', () => {
  const presets = [...presetsCss.matchAll(/^:root\.(theme-[\w-]+)\s*\{/gm)].map((m) => m[1]);
  // Including the labels of primary buttons, which take the preset's colour
  // as their background (ocean and emerald once left white at 3.7:1 and 2.5:1).
  const textPairs = pairs.filter(
    ([fg]) => fg === '--color-primary-text' || fg === '--focus-ring-color' || fg === '--color-on-primary',
  );

  it('finds the presets', () => {
    expect(presets.length).toBeGreaterThan(0);
  });

  for (const preset of presets) {
    it(preset, () => {
      const themes = {
        light: new Map([...light, ...block(presetsCss, `:root.${preset}`)]),
        dark: new Map([
          ...dark,
          ...block(presetsCss, `:root.${preset}`),
          ...block(presetsCss, `:root.dark.${preset}`, true),
        ]),
      };
      const failures = Object.entries(themes).flatMap(([theme, tokens]) =>
        shortfalls(tokens, textPairs).map((f) => `${theme}: ${f}`),
      );
      expect(failures).toEqual([]);
    });
  }
});
