// Build and test configuration of the web UI. The build output (dist/) is
// embedded into the desktop program; scripts/emit-route-pages.mjs then adds
// one HTML file per route. `npm run dev` serves the UI with hot reload and,
// when KELVANE_SERVE_URL names a running `kelvane --serve`, forwards the
// bridge and the event stream to it.
import { execFileSync } from 'node:child_process';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import type { Plugin, ProxyOptions } from 'vite';

function buildId(): string {
  try {
    return execFileSync('git', ['rev-parse', '--short=8', 'HEAD'], { encoding: 'utf8' }).trim() || 'dev';
  } catch {
    return 'dev';
  }
}

const serveUrl = process.env.KELVANE_SERVE_URL;

// In development the page is not served by the host, so nothing injects the
// loopback facts; this plugin does, for the dev server only. Open the page
// with the token `kelvane --serve` printed: http://127.0.0.1:3000/#token=...
function devLoopback(): Plugin {
  return {
    name: 'kelvane-dev-loopback',
    apply: 'serve',
    transformIndexHtml: () =>
      serveUrl
        ? [
            {
              tag: 'script',
              children: 'window.__KELVANE_LOOPBACK__ = { bridgeUrl: "/bridge", eventsUrl: "/events" };',
              injectTo: 'head-prepend',
            },
          ]
        : [],
  };
}

export default defineConfig({
  plugins: [react(), devLoopback()],
  define: {
    __KELVANE_BUILD_ID__: JSON.stringify(process.env.KELVANE_BUILD_ID ?? buildId()),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The host answers from an in-memory table; one request per chunk is
    // cheap, but a handful of chunks keeps the table small and the CSP simple.
    chunkSizeWarningLimit: 1500,
  },
  server: {
    port: 3000,
    strictPort: true,
    host: '127.0.0.1',
    proxy: serveUrl
      ? Object.fromEntries(
          ['/bridge', '/events'].map((path): [string, ProxyOptions] => [
            path,
            {
              target: serveUrl,
              changeOrigin: true,
              // The loopback server accepts only its own Origin; the dev
              // server's page is another origin, so the header is dropped.
              configure: (proxy) => {
                proxy.on('proxyReq', (req) => req.removeHeader('origin'));
              },
            },
          ]),
        )
      : undefined,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/__tests__/**/*.test.{ts,tsx}', 'scripts/**/__tests__/**/*.test.{ts,mjs}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Screen tests drive whole pages through user events; on a loaded or
    // small CI machine one can take several seconds without being wrong.
    testTimeout: 20000,
  },
});
