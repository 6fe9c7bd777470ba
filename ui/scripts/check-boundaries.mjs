// Keeps the UI's layers apart: imports flow lib -> shared -> features -> app.
//
//   src/lib/       the bridge client and page-wide stores; imports only lib
//   src/shared/    widgets; imports lib and shared
//   src/<feature>/ one subsystem's screens; imports lib, shared and itself,
//                  never another feature
//   src/app/, src/main.tsx  the page root and routes; imports anything
//   src/test/      helpers for tests only
//
// `node scripts/check-boundaries.mjs` prints each crossing and exits 1.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCE = /\.(ts|tsx|mts|js|jsx|mjs)$/;
const IMPORT = /(?:^|[\s;])(?:import|export)\s[^'"`]*?from\s*['"]([^'"]+)['"]|(?:^|[\s;(])import\s*\(\s*['"]([^'"]+)['"]\s*\)|(?:^|[\s;])import\s*['"]([^'"]+)['"]/gm;

function walk(dir) {
  const files = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) files.push(...walk(path));
    else if (SOURCE.test(name)) files.push(path);
  }
  return files;
}

/** The layer a path under src/ belongs to: 'lib', 'shared', 'app', 'test' or 'feature:<name>'. */
export function layerOf(relPath) {
  const [top, ...rest] = relPath.split(/[\\/]/);
  if (rest.length === 0) return 'app'; // main.tsx and other entry files
  if (top === 'lib' || top === 'shared' || top === 'app' || top === 'test') return top;
  return `feature:${top}`;
}

function isTestFile(relPath) {
  return /(^|[\\/])__tests__[\\/]/.test(relPath) || /\.test\.[a-z]+$/.test(relPath);
}

/** Why `from` may not import `to` (both layers), or null when it may. */
export function crossing(from, to, fromIsTest) {
  // A model of the core may build on another model: both are test code.
  if (to === 'test') return fromIsTest || from === 'test' ? null : 'test helpers are for tests only';
  if (from === 'app' || from === 'test') return null;
  if (from === 'lib') return to === 'lib' ? null : 'lib imports only lib';
  if (from === 'shared') return to === 'lib' || to === 'shared' ? null : 'shared imports only lib and shared';
  if (to === 'app') return 'a feature never imports the app';
  if (to.startsWith('feature:') && to !== from) return 'a feature never imports another feature';
  return null;
}

/** Every import under `srcDir` that crosses a boundary: [{file, target, reason}]. */
export function findCrossings(srcDir) {
  const root = resolve(srcDir);
  const problems = [];
  for (const file of walk(root)) {
    const rel = relative(root, file);
    const from = layerOf(rel);
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(IMPORT)) {
      const specifier = match[1] ?? match[2] ?? match[3];
      if (!specifier || !specifier.startsWith('.')) continue;
      const target = relative(root, resolve(dirname(file), specifier));
      if (target.startsWith('..')) {
        problems.push({ file: rel, target: specifier, reason: 'imports from outside src/' });
        continue;
      }
      const reason = crossing(from, layerOf(target), isTestFile(rel));
      if (reason !== null) problems.push({ file: rel.split(sep).join('/'), target: specifier, reason });
    }
  }
  return problems;
}

function main() {
  const srcDir = resolve(dirname(fileURLToPath(import.meta.url)), '../src');
  const problems = findCrossings(srcDir);
  for (const p of problems) console.error(`${p.file}: imports ${p.target}: ${p.reason}`);
  if (problems.length > 0) process.exit(1);
  console.log('Layer boundaries hold.');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
