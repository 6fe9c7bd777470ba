// Shared set-up of the unit tests: DOM matchers are not used; each test
// starts with no bridge globals, empty storage and no notices.
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { forgetLoopbackTokenForTests } from '../lib/bridge';
import { clearNotices } from '../lib/notices';
import { forgetDatabaseHandle } from '../store/api/initDatabase';

afterEach(() => {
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
