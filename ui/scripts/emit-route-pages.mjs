// After `vite build`: one HTML file per route, so the host can serve every
// route from a file of its own ("/settings" -> settings.html,
// "/settings/staff" -> settings/staff.html, "/" -> index.html), plus
// 404.html and _not-found.html, and version.json. Every page is the built
// index.html; the router draws the route's screen.
//
// It also refuses a built page with an inline script: the host allows only
// the scripts of the bundle ('self') and its own injected one, so an inline
// script here would be blocked in the window.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** Inline <script> elements (no src attribute) in an HTML text. */
export function inlineScripts(html) {
  const found = [];
  const pattern = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (let match; (match = pattern.exec(html)) !== null; ) {
    const attributes = match[1];
    if (!/\ssrc\s*=/.test(` ${attributes}`)) found.push(match[0]);
  }
  return found;
}

/** The file a route's page is written to, relative to the output folder. */
export function pageFileOf(route) {
  if (typeof route !== 'string' || !route.startsWith('/')) throw new Error(`Route must start with "/": ${route}`);
  if (route === '/') return 'index.html';
  const trimmed = route.replace(/\/+$/, '');
  const parts = trimmed.slice(1).split('/');
  if (parts.some((p) => p === '' || p === '.' || p === '..' || !/^[A-Za-z0-9._-]+$/.test(p))) {
    throw new Error(`Route has an unusable path segment: ${route}`);
  }
  return `${parts.join('/')}.html`;
}

/**
 * Writes the route pages into `distDir` from its index.html. Returns the
 * files written (relative paths). Throws when index.html is missing or holds
 * an inline script.
 */
export function emitRoutePages({ distDir, routes, version, buildSha, builtAt }) {
  const indexPath = join(distDir, 'index.html');
  const html = readFileSync(indexPath, 'utf8');
  const inline = inlineScripts(html);
  if (inline.length > 0) {
    throw new Error(`index.html has ${inline.length} inline script(s), which the window's content policy would block:\n${inline.join('\n')}`);
  }
  const written = [];
  const seen = new Set();
  for (const route of routes) {
    const file = pageFileOf(route);
    if (seen.has(file)) throw new Error(`Two routes map to ${file}`);
    seen.add(file);
    if (file === 'index.html') continue;
    const target = join(distDir, file);
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, html);
    written.push(file);
  }
  for (const extra of ['404.html', '_not-found.html']) {
    writeFileSync(join(distDir, extra), html);
    written.push(extra);
  }
  const versionInfo = { app_version: version, build_sha: buildSha, built_at: builtAt };
  writeFileSync(join(distDir, 'version.json'), `${JSON.stringify(versionInfo, null, 2)}\n`);
  written.push('version.json');
  return written;
}

function sourceRevision(cwd) {
  try {
    return execFileSync('git', ['rev-parse', '--short=8', 'HEAD'], { cwd, encoding: 'utf8' }).trim();
  } catch {
    return 'unknown';
  }
}

function main() {
  const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  const routes = JSON.parse(readFileSync(join(uiDir, 'src/app/routes.json'), 'utf8')).map((r) => r.path);
  const { version } = JSON.parse(readFileSync(join(uiDir, 'package.json'), 'utf8'));
  const written = emitRoutePages({
    distDir: join(uiDir, 'dist'),
    routes,
    version,
    buildSha: process.env.KELVANE_BUILD_ID ?? sourceRevision(uiDir),
    builtAt: new Date().toISOString(),
  });
  console.log(`Wrote ${written.length} files next to dist/index.html (${routes.length} routes).`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
