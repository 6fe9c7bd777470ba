// Shared set-up of the unit tests: each page test starts with no bridge
// globals, empty storage, no notices and no open database.
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { forgetLoopbackTokenForTests } from '../lib/bridge';
import { clearNotices } from '../lib/notices';
import { forgetDatabaseHandle } from '../store/api/initDatabase';

afterEach(() => {
  if (typeof window === 'undefined') return; // tests of the build scripts run under node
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
});
