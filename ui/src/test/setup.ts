// Shared set-up of the unit tests: each page test starts with no bridge
// globals, empty storage, no notices and no open database. An error logged
// to the console fails the test that logged it: a test that expects one
// silences it (vi.spyOn(console, 'error').mockImplementation(...)), so the
// run's output holds no stack trace of an expected failure and an
// unexpected one is not lost among them.
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { forgetLoopbackTokenForTests } from '../lib/bridge';
import { clearNotices } from '../lib/notices';
import { forgetDatabaseHandle } from '../store/api/initDatabase';

// findBy/waitFor give up after 1 s by default, which a loaded machine can
// spend on one render; a wrong page still fails, only later.
configure({ asyncUtilTimeout: 5000 });

let unexpectedErrors: string[] = [];

beforeEach(() => {
  unexpectedErrors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => {
    unexpectedErrors.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(' '));
  });
});

afterEach(() => {
  const logged = unexpectedErrors;
  unexpectedErrors = [];
  if (typeof window !== 'undefined') resetPage();
  if (logged.length > 0) throw new Error(`The test logged errors it did not expect:\n${logged.join('\n')}`);
});

function resetPage() {
  cleanup();
  delete window.__KELVANE_NATIVE__;
  delete window.__KELVANE_LOOPBACK__;
  window.localStorage.clear();
  window.sessionStorage.clear();
  forgetLoopbackTokenForTests();
  clearNotices();
  forgetDatabaseHandle();
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-host-chrome');
}
