// The accessibility check every browser test runs on the routes it visits:
// axe-core on the page as it stands, in the light and the dark theme and at
// the test's own width and a phone's (390 px), failing on any serious or
// critical violation. The page's content security policy refuses an added
// script tag, so axe's source is evaluated through the DevTools protocol.
//
//   await checkA11y(page, 'settings: alerts');
//
// The page is put back as it was (theme, width) afterwards, and focus is
// left where it was, so a keyboard test can go on from the same place.
import { AssertionError } from 'node:assert';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { REPO } from './harness.mjs';

// axe-core is installed with the UI's packages.
const requireFromUi = createRequire(join(REPO, 'ui/package.json'));
let axeSource = null;
function source() {
  axeSource ??= readFileSync(requireFromUi.resolve('axe-core/axe.min.js'), 'utf8');
  return axeSource;
}

export const NARROW_WIDTH = 390;
const BLOCKING = new Set(['serious', 'critical']);
// Colours change with a short transition; measuring mid-way would judge a colour no one sees.
// So the check stops every transition and animation while it runs: a computed colour
// mid-transition only moves on with the page's frames, which a loaded machine or a
// throttled headless page may not draw within any fixed wait. The wait is left as a margin.
const SETTLE_MS = 250;
const STILL_CSS = '*, *::before, *::after { transition: none !important; animation: none !important; }';

// A constructed style sheet, since the page's content security policy refuses a style tag.
async function holdStill(page, still) {
  await page.evaluate(
    ([on, css]) => {
      const sheets = document.adoptedStyleSheets.filter((sheet) => sheet !== window.__kelvaneStillSheet);
      if (on) {
        window.__kelvaneStillSheet ??= new CSSStyleSheet();
        window.__kelvaneStillSheet.replaceSync(css);
        sheets.push(window.__kelvaneStillSheet);
      }
      document.adoptedStyleSheets = sheets;
    },
    [still, STILL_CSS],
  );
}

async function setTheme(page, theme) {
  await page.evaluate((next) => {
    const root = document.documentElement;
    root.classList.toggle('dark', next === 'dark');
    root.classList.toggle('light', next === 'light');
  }, theme);
}

async function runAxe(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source());
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary ?? '' })),
    }));
  });
}

/** One readable paragraph per violation: rule, impact, what it asks, and each element with why. */
export function describeViolations(found) {
  return found
    .map(({ where, id, impact, help, nodes }) =>
      [`[${where}] ${id} (${impact}): ${help}`, ...nodes.map((n) => `    ${n.target}\n      ${n.summary.replace(/\n/g, '\n      ')}`)].join('\n'),
    )
    .join('\n');
}

/**
 * Runs axe on the page in both themes and at both widths. Throws, listing
 * every serious or critical violation with the element it was found on.
 */
export async function checkA11y(page, label) {
  const viewport = page.viewportSize() ?? { width: 1280, height: 720 };
  const theme = await page.evaluate(() => (document.documentElement.classList.contains('dark') ? 'dark' : 'light'));
  const focused = await page.evaluateHandle(() => document.activeElement);
  const widths = viewport.width === NARROW_WIDTH ? [NARROW_WIDTH] : [viewport.width, NARROW_WIDTH];
  const found = [];
  await holdStill(page, true);
  try {
    for (const width of widths) {
      if (width !== page.viewportSize()?.width) await page.setViewportSize({ width, height: viewport.height });
      for (const next of ['light', 'dark']) {
        await setTheme(page, next);
        await page.waitForTimeout(SETTLE_MS);
        for (const violation of await runAxe(page)) {
          if (BLOCKING.has(violation.impact)) found.push({ where: `${label}, ${next}, ${width}px`, ...violation });
        }
      }
    }
  } finally {
    await setTheme(page, theme);
    await holdStill(page, false);
    if (page.viewportSize()?.width !== viewport.width) await page.setViewportSize(viewport);
    await focused.evaluate((el) => el instanceof HTMLElement && el.isConnected && el !== document.activeElement && el.focus());
    await focused.dispose();
  }
  if (found.length > 0) {
    throw new AssertionError({ message: `axe found ${found.length} serious or critical violation(s) on ${label}:\n${describeViolations(found)}` });
  }
}
