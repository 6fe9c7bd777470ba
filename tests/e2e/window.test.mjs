// The UI inside the real desktop window (under Xvfb): the drawn title bar
// with the host's platform, the room it takes, the database open through
// the window's bridge, and routing on the window's private scheme.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { evalInWindow, startXvfb } from './harness.mjs';

let xvfb;

before(async () => {
  xvfb = await startXvfb();
});

after(() => xvfb?.stop());

// Runs in the page: waits for the shell to settle, then reports what it shows.
const PAGE_FACTS = `
  const until = async (test) => {
    for (let i = 0; i < 200 && !test(); i += 1) await new Promise((r) => setTimeout(r, 50));
  };
  const status = () => document.querySelector('[role=status]')?.textContent ?? '';
  // The window opens at "/", which sends a device without a session to sign-in.
  await until(() => location.pathname === '/login' && document.querySelector('h1') !== null);
  const firstScreen = location.pathname;
  // A page outside the sign-in frame, so the route is drawn without a session.
  history.pushState(null, '', '/auth/callback');
  window.dispatchEvent(new PopStateEvent('popstate'));
  await until(() => document.querySelector('h1')?.textContent === 'Signing You In');
  await until(() => status() === 'Local database ready');
  const bar = document.querySelector('header.host-titlebar');
  const facts = {
    platform: window.__KELVANE_NATIVE__.platform,
    barText: bar?.textContent ?? null,
    buttons: [...(bar?.querySelectorAll('button') ?? [])].map((b) => b.getAttribute('aria-label')),
    barHeight: bar?.getBoundingClientRect().height ?? null,
    hostTop: getComputedStyle(document.documentElement).getPropertyValue('--host-top').trim(),
    bodyPaddingTop: getComputedStyle(document.body).paddingTop,
    status: status(),
    firstScreen,
  };
  facts.afterNavigation = {
    path: location.pathname,
    heading: document.querySelector('h1').textContent,
    barKept: document.querySelector('header.host-titlebar') !== null,
  };
  return facts;
`;

describe('inside the desktop window', () => {
  it('draws the title bar for the platform, pads the page by it, opens the database and routes', async () => {
    const facts = await evalInWindow(xvfb.display, PAGE_FACTS);
    assert.deepEqual(facts, {
      platform: 'linux',
      barText: 'Kelvane',
      buttons: ['Minimize', 'Maximize', 'Close'],
      barHeight: 40,
      hostTop: '40px',
      bodyPaddingTop: '40px',
      status: 'Local database ready',
      firstScreen: '/login',
      afterNavigation: { path: '/auth/callback', heading: 'Signing You In', barKept: true },
    });
  });
});
