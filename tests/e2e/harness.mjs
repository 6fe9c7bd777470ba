// What the browser tests share: starting `kelvane --serve` on a free port
// with its own data directory and a known token, and starting Debian's
// Chromium through playwright-core (never a downloaded browser).
//
//   KELVANE_BIN      the kelvane program (default build/bin/kelvane)
//   CHROMIUM_PATH    the browser (default: chromium found on PATH)
//   KELVANE_E2E_SERVER=stub  use tests/e2e/stub-server.mjs instead of the
//                    program (only while the program cannot be built)
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { accessSync, constants, copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// playwright-core is installed with the UI's packages.
const requireFromUi = createRequire(join(REPO, 'ui/package.json'));
const { chromium } = requireFromUi('playwright-core');

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

export function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      if (executable(candidate)) return candidate;
    }
  }
  throw new Error('No Chromium found: install Debian\'s "chromium" package or set CHROMIUM_PATH.');
}

export function kelvaneBinary() {
  return process.env.KELVANE_BIN ?? join(REPO, 'build/bin/kelvane');
}

/** Runs kelvane-cli on the server's database and returns its JSON answer. */
export function cliOn(server, ...args) {
  const binary = join(dirname(kelvaneBinary()), 'kelvane-cli');
  return JSON.parse(execFileSync(binary, ['--db', server.db, ...args], { encoding: 'utf8' }));
}

/**
 * Writes one store and one staff member with PIN `pin` (as support would),
 * so a test can sign in: store "store-e2e" ("E2E Pharmacy"), user "user-ada"
 * (Ada Obi, username "ada") with the given role.
 */
export function seedStoreAndUser(server, { role, pin }) {
  const { hash } = cliOn(server, 'call', 'identity.hashPin', JSON.stringify({ pin }));
  // A store already set up, so the first-run store wizard stays closed.
  cliOn(
    server,
    'sql',
    "INSERT INTO stores (id, name, store_type, store_slug, is_initialized) VALUES ('store-e2e', 'E2E Pharmacy', 'pharmacy', 'e2e', 1)",
  );
  cliOn(
    server,
    'sql',
    'INSERT INTO users (id, first_name, last_name, username, pin, role, store_id, is_active, created_at, updated_at) ' +
      "VALUES ('user-ada', 'Ada', 'Obi', 'ada', ?, ?, 'store-e2e', 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
    JSON.stringify([hash, role]),
  );
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

async function waitForServer(base, child, output) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`The server exited with status ${child.exitCode}:\n${output()}`);
    try {
      const response = await fetch(`${base}/`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`The server did not answer on ${base} within 20 s:\n${output()}`);
}

/**
 * Starts the loopback server. Returns {base, token, url, db, dataDir, root,
 * stop}: `url` is the address with the token fragment, as the program prints
 * it; `db` the database file it serves. The user's directories (XDG data,
 * config and cache) live under the temporary `root`, and the program's data
 * directory is the application's own directory there, as on a real device,
 * so the page's file scope covers it and nothing of the real home.
 * `database` names a prepared database file to serve a copy of (benchmarks).
 */
export async function startServer({ database } = {}) {
  const port = await freePort();
  const token = randomBytes(16).toString('hex');
  const root = mkdtempSync(join(tmpdir(), 'kelvane-e2e-'));
  const dataDir = join(root, 'data', 'com.kelvane.app');
  mkdirSync(dataDir, { recursive: true });
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    KELVANE_SERVE_TOKEN: token,
    KELVANE_DATA_DIR: dataDir,
    KELVANE_DB: join(dataDir, 'kelvane.db'),
  };
  if (database !== undefined) copyFileSync(database, env.KELVANE_DB);
  const useStub = process.env.KELVANE_E2E_SERVER === 'stub';
  const [command, args] = useStub
    ? [process.execPath, [join(REPO, 'tests/e2e/stub-server.mjs'), '--port', String(port)]]
    : [kelvaneBinary(), ['--serve', '--port', String(port)]];
  if (!useStub && !executable(command)) {
    throw new Error(`${command} is not built: run scripts/build.sh first (or set KELVANE_BIN).`);
  }
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  await waitForServer(base, child, () => log);
  return {
    base,
    token,
    url: `${base}/#token=${token}`,
    db: env.KELVANE_DB,
    dataDir,
    root,
    pid: child.pid,
    log: () => log,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/**
 * Starts kelvane-cloud on a free loopback port with its own database.
 * Returns {api, stop}: `api` is its API base ("http://127.0.0.1:<port>/api/v1").
 */
export async function startCloud() {
  const dir = mkdtempSync(join(tmpdir(), 'kelvane-e2e-cloud-'));
  const port = await freePort();
  const binary = join(dirname(kelvaneBinary()), 'kelvane-cloud');
  const child = spawn(binary, ['--port', String(port), '--db', join(dir, 'cloud.db')], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  const stop = () => {
    child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  };
  const api = `http://127.0.0.1:${port}/api/v1`;
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) {
      stop();
      throw new Error(`kelvane-cloud exited:\n${log}`);
    }
    try {
      await fetch(`${api}/user`);
      return { api, stop };
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  stop();
  throw new Error(`kelvane-cloud did not answer within 20 s:\n${log}`);
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--no-sandbox'] });
}

/** A page with the console's errors collected, for failure messages. */
export async function openPage(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  return { page, context, problems };
}

/** Signs in on the sign-in page as the seeded user (see seedStoreAndUser) and waits for the dashboard. */
export async function signInSeeded(page, server, pin) {
  await page.goto(server.url);
  await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
  await page.getByLabel('Username or Email').pressSequentially('ada');
  await page.getByLabel('PIN', { exact: true }).pressSequentially(pin);
  await page.getByRole('button', { name: 'Authorize Entry' }).click();
  await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
}

/** Starts Xvfb on a free display; returns {display, stop}. */
export async function startXvfb() {
  for (let number = 90; number < 400; number += 1) {
    if (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${number}`, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && xvfb.exitCode === null) {
      if (existsSync(`/tmp/.X11-unix/X${number}`)) {
        return {
          display: `:${number}`,
          stop: () => {
            if (xvfb.exitCode === null) xvfb.kill('SIGTERM');
          },
        };
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    xvfb.kill('SIGKILL');
  }
  throw new Error('Xvfb did not start (is the "xvfb" package installed?)');
}

/**
 * Opens the desktop window on `display` with a fresh data directory and runs
 * `body` (the body of an async function) in the page once it has loaded,
 * through the program's test hook. Resolves with the body's JSON result.
 */
export async function evalInWindow(display, body) {
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvane-window-'));
  const child = spawn(kelvaneBinary(), [], {
    env: { ...process.env, DISPLAY: display, KELVANE_DATA_DIR: dataDir, KELVANE_TEST_EVAL: body },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  try {
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline) {
      const failed = /^KELVANE_EVAL_ERROR (.*)$/m.exec(out);
      if (failed) throw new Error(`The page script failed: ${failed[1]}`);
      const done = /^KELVANE_EVAL (.*)$/m.exec(out);
      if (done) return JSON.parse(done[1]);
      if (child.exitCode !== null) throw new Error(`kelvane exited with status ${child.exitCode}:\n${out}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`No answer from the window within 30 s:\n${out}`);
  } finally {
    if (child.exitCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    rmSync(dataDir, { recursive: true, force: true });
  }
}

/**
 * For a test file that shares one device: registers the hooks that start the
 * program with the seeded store and user (see seedStoreAndUser) and a
 * browser, and stop both. The returned object holds `server` and `browser`
 * once they have started.
 */
export function withSeededDevice({ role, pin }) {
  const device = { server: null, browser: null };
  before(async () => {
    device.server = await startServer();
    seedStoreAndUser(device.server, { role, pin });
    device.browser = await launchBrowser();
  });
  after(async () => {
    await device.browser?.close();
    await device.server?.stop();
  });
  return device;
}
