#!/usr/bin/env node
// Route changes inside the application frame in the real desktop window
// (under an Xvfb display of its own, through the program's test hook), with
// the same in-page measurement and floor as the browser benchmark. The
// window starts on a fresh device: the page sets up a store and its
// administrator through the core, which signs them in, and goes to the
// dashboard. Reports, asserts nothing.
//
//   node bench/route_change/window.mjs [--changes N]   (KELVANE_BIN as for tests/e2e)
import { evalInWindow, startXvfb } from '../../tests/e2e/harness.mjs';
import { measureFloor, measureRouteChanges, report } from './in_page.mjs';

const changes = Number(process.argv[process.argv.indexOf('--changes') + 1]) || 50;

const body = `
  const until = async (test) => {
    for (let i = 0; i < 400 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25));
    if (!test()) throw new Error('the page did not get there: ' + location.pathname);
  };
  const core = window.__KELVANE_NATIVE__;
  await until(() => document.querySelector('h1') !== null);
  await core.invoke('identity.startOffline', {
    storeType: 'pharmacy', storeName: 'Bench Pharmacy', firstName: 'Ada', lastName: 'Obi', username: 'ada', pin: '2468',
  });
  await core.invoke('settings.finishStoreWizard', { storeType: 'pharmacy', name: 'Bench Pharmacy', location: 'Lagos' });
  history.pushState(null, '', '/dashboard');
  window.dispatchEvent(new PopStateEvent('popstate'));
  await until(() => document.querySelector('nav[aria-label="Main"]') !== null && document.querySelector('[aria-modal="true"]') === null);
  await new Promise((r) => setTimeout(r, 500));
  const frame = await (${measureRouteChanges.toString()})(${changes});
  const floor = await (${measureFloor.toString()})(${changes});
  return { frame, floor };
`;

const xvfb = await startXvfb();
try {
  const { frame, floor } = await evalInWindow(xvfb.display, body);
  report('desktop window', changes, frame, floor);
} finally {
  xvfb.stop();
}
