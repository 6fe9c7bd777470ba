// The page's trust boundary, tried from a real page against the real core: a
// script in the page cannot run SQL of its own on the core's database (so
// neither the permission checks, the change queue and the activity log nor
// the file scope can be passed by), and cannot read or write the database
// files, the preferences (which hold the sign-in lockout) or the credential
// file through the file commands. Each attempt gets the permission error and
// changes nothing.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { cliOn, launchBrowser, openPage, startServer } from './harness.mjs';

let server;
let browser;

const cli = (...args) => cliOn(server, ...args);

before(async () => {
  server = await startServer();
  cli('sql', "INSERT INTO stores (id, name, store_type, store_slug) VALUES ('store-tb', 'Boundary Pharmacy', 'pharmacy', 'tb')");
  writeFileSync(join(server.dataDir, 'preferences.json'), '{"kelvane_pin_lockout":"{\\"failures\\":5}"}');
  writeFileSync(join(server.dataDir, 'credentials.json'), '{}');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function readyPage() {
  const opened = await openPage(browser);
  await opened.page.goto(server.url);
  // The start address sends a device with no accounts on to the sign-in page.
  await opened.page.waitForURL(/\/login/);
  await opened.page.waitForFunction(() => Boolean(window.kelvane));
  return opened;
}

// Runs each [command, args] from the page and answers what came back.
const attempt = (page, calls) =>
  page.evaluate(
    (list) =>
      Promise.all(
        list.map(([command, args]) =>
          window.kelvane.invoke(command, args).then(
            (value) => ({ value }),
            (error) => ({ error: { message: error.message, code: error.code } }),
          ),
        ),
      ),
    calls,
  );

describe('a script in the page', () => {
  it('runs no SQL of its own on the core database', async () => {
    const { page, context } = await readyPage();
    const outside = join(server.root, 'copied.db');
    const db = 'sqlite:kelvane.db';
    const statements = [
      ['plugin:sql|execute', { db, query: 'ATTACH DATABASE ? AS other', values: [outside] }],
      ['plugin:sql|execute', { db, query: 'VACUUM INTO ?', values: [outside] }],
      ['plugin:sql|execute', { db, query: 'BEGIN', values: [] }],
      ['plugin:sql|execute', { db, query: 'DELETE FROM stores', values: [] }],
      ['plugin:sql|execute', { db, query: 'ROLLBACK', values: [] }],
      ['plugin:sql|select', { db, query: 'SELECT * FROM users', values: [] }],
    ];
    const answers = await attempt(page, statements);
    statements.forEach(([command], i) =>
      assert.deepEqual(answers[i], {
        error: { message: `Command ${command} is not allowed for this window`, code: 'permission_denied' },
      }),
    );
    assert.equal(existsSync(outside), false);
    assert.deepEqual(cli('sql', 'SELECT id FROM stores'), [{ id: 'store-tb' }]);
    // The page's start-up contract still holds: it can load (and close) the database.
    assert.deepEqual(await attempt(page, [['plugin:sql|load', { db }]]), [{ value: db }]);
    await context.close();
  });

  it('cannot reach the database files, the preferences or the credentials', async () => {
    const { page, context } = await readyPage();
    const data = server.dataDir;
    const preferences = readFileSync(join(data, 'preferences.json'), 'utf8');
    const cache = join(server.root, 'cache');
    const calls = [
      ['plugin:fs|read_file', { path: join(data, 'kelvane.db') }],
      ['plugin:fs|copy_file', { fromPath: join(data, 'kelvane.db'), toPath: join(data, 'stolen.db') }],
      ['plugin:fs|write_file', { path: join(data, 'kelvane.db'), data: [0] }],
      ['plugin:fs|remove', { path: join(data, 'kelvane.db-wal') }],
      ['plugin:fs|read_text_file', { path: join(data, 'kelvane.db-shm') }],
      ['plugin:fs|write_text_file', { path: join(data, 'preferences.json'), data: '{}' }],
      ['plugin:fs|read_text_file', { path: join(data, 'credentials.json') }],
    ];
    const answers = await attempt(page, calls);
    calls.forEach(([, args], i) => {
      const path = args.path ?? args.fromPath;
      assert.deepEqual(answers[i], {
        error: { message: `The path ${path} holds the application's own data and is not open to the page`, code: 'permission_denied' },
      });
    });
    const [moved] = await attempt(page, [['plugin:fs|rename', { oldPath: data, newPath: join(cache, 'moved') }]]);
    assert.deepEqual(moved, {
      error: { message: `The directory ${data} holds the application's own data and cannot be moved or removed`, code: 'permission_denied' },
    });
    assert.equal(readFileSync(join(data, 'preferences.json'), 'utf8'), preferences);
    assert.equal(existsSync(join(data, 'stolen.db')), false);
    assert.deepEqual(cli('sql', 'SELECT id FROM stores'), [{ id: 'store-tb' }]);
    // The rest of the data directory is still the page's to use.
    const notes = join(data, 'notes.txt');
    assert.deepEqual(await attempt(page, [['plugin:fs|write_text_file', { path: notes, data: 'kept' }]]), [{ value: null }]);
    assert.equal(readFileSync(notes, 'utf8'), 'kept');
    await context.close();
  });
});
