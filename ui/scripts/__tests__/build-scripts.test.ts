// @vitest-environment node
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { findCrossings } from '../check-boundaries.mjs';
import { emitRoutePages, inlineScripts, pageFileOf } from '../emit-route-pages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const temps: string[] = [];

function tempDir(): string {
  const dir = mkdtempSync(join(tmpdir(), 'kelvane-ui-'));
  temps.push(dir);
  return dir;
}

function writeTree(root: string, files: Record<string, string>) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
}

afterEach(() => {
  for (const dir of temps.splice(0)) rmSync(dir, { recursive: true, force: true });
});

const BUILT_INDEX =
  '<!doctype html><html><head><script type="module" crossorigin src="/assets/index-abc.js"></script></head><body><div id="root"></div></body></html>';

describe('route pages', () => {
  it.each([
    ['/', 'index.html'],
    ['/pos', 'pos.html'],
    ['/settings/staff', 'settings/staff.html'],
    ['/auth/callback', 'auth/callback.html'],
  ])('%s is written to %s', (route, file) => {
    expect(pageFileOf(route)).toBe(file);
  });

  it.each(['pos', '/../etc/passwd', '/a//b', '/a b'])('refuses the unusable route %j', (route) => {
    expect(() => pageFileOf(route)).toThrow();
  });

  it('writes a copy of index.html per route, the not-found pages and version.json', () => {
    const dist = tempDir();
    writeFileSync(join(dist, 'index.html'), BUILT_INDEX);
    const written = emitRoutePages({
      distDir: dist,
      routes: ['/', '/settings', '/settings/staff'],
      version: '0.0.43',
      buildSha: '1234abcd',
      builtAt: '2024-05-01T10:00:00.000Z',
    });
    expect(written).toEqual(['settings.html', 'settings/staff.html', '404.html', '_not-found.html', 'version.json']);
    for (const file of ['settings.html', 'settings/staff.html', '404.html', '_not-found.html']) {
      expect(readFileSync(join(dist, file), 'utf8')).toBe(BUILT_INDEX);
    }
    expect(JSON.parse(readFileSync(join(dist, 'version.json'), 'utf8'))).toEqual({
      app_version: '0.0.43',
      build_sha: '1234abcd',
      built_at: '2024-05-01T10:00:00.000Z',
    });
  });

  it('refuses a built page with an inline script, writing nothing', () => {
    const dist = tempDir();
    writeFileSync(join(dist, 'index.html'), BUILT_INDEX.replace('</head>', '<script>window.x = 1</script></head>'));
    expect(() => emitRoutePages({ distDir: dist, routes: ['/pos'], version: '0', buildSha: 'x', builtAt: 'y' })).toThrow(
      /1 inline script/,
    );
    expect(existsSync(join(dist, 'pos.html'))).toBe(false);
  });

  it('tells inline scripts from external ones', () => {
    expect(inlineScripts('<script src="/a.js"></script><script type="module">go()</script><script\nsrc="/b.js" defer></script>')).toEqual([
      '<script type="module">go()</script>',
    ]);
  });
});

describe('layer boundaries', () => {
  it('hold in the source tree', () => {
    expect(findCrossings(resolve(here, '../../src'))).toEqual([]);
  });

  it('catch each kind of crossing', () => {
    const src = tempDir();
    writeTree(src, {
      'lib/bridge.ts': "import { NoticeArea } from '../shared/notices/NoticeArea';",
      'shared/Button.tsx': "import { useDatabase } from '../store/components/DatabaseProvider';",
      'store/components/X.tsx': "import { TitleBar } from '../../host/components/TitleBar';\nimport { AppRoot } from '../../app/AppRoot';",
      'pos/components/Cart.tsx': "import { invoke } from '../../lib/bridge';\nimport { Tooltip } from '../../shared/Tooltip';\nimport { x } from '../api/x';",
      'pos/components/Lazy.tsx': "const m = import('../../store/api/initDatabase');",
      'host/components/Y.tsx': "import { installNative } from '../../test/nativeStub';",
      'host/__tests__/Y.test.tsx': "import { installNative } from '../../test/nativeStub';",
      'app/AppRoot.tsx': "import { TitleBar } from '../host/components/TitleBar';",
    });
    expect(findCrossings(src).map((p) => `${p.file} -> ${p.target}: ${p.reason}`).sort()).toEqual([
      'host/components/Y.tsx -> ../../test/nativeStub: test helpers are for tests only',
      'lib/bridge.ts -> ../shared/notices/NoticeArea: lib imports only lib',
      'pos/components/Lazy.tsx -> ../../store/api/initDatabase: a feature never imports another feature',
      'shared/Button.tsx -> ../store/components/DatabaseProvider: shared imports only lib and shared',
      'store/components/X.tsx -> ../../app/AppRoot: a feature never imports the app',
      'store/components/X.tsx -> ../../host/components/TitleBar: a feature never imports another feature',
    ]);
  });
});
