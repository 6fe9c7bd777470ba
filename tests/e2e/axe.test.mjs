// The accessibility check itself: it must fail, readably, on a page that has
// a serious violation, in each theme and width it looks at, and leave the
// page as it found it. (A check that silently found nothing would let every
// later screen through.)
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { checkA11y, NARROW_WIDTH } from './axe.mjs';
import { openPage, withSeededDevice } from './harness.mjs';

const device = withSeededDevice({ role: 'admin', pin: '2468' });

describe('checkA11y', () => {
  it('passes the sign-in page and fails on a planted violation, naming rule, element, theme and width', async () => {
    const { page, context } = await openPage(device.browser);
    await page.goto(device.server.url);
    await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
    await checkA11y(page, 'sign-in');

    // Grey on grey (about 1.3:1), and a list item given a live role: the notice list's old faults.
    await page.evaluate(() => {
      const button = document.createElement('button');
      button.id = 'planted-low-contrast';
      button.textContent = 'Hard to read';
      button.style.color = '#9ca3af';
      button.style.background = '#d1d5db';
      const list = document.createElement('ol');
      list.id = 'planted-list';
      const item = document.createElement('li');
      item.setAttribute('role', 'status');
      item.textContent = 'A notice';
      list.append(item);
      document.querySelector('main')?.append(button, list);
      document.activeElement?.blur?.();
      document.getElementById('planted-low-contrast')?.focus();
    });
    const viewport = page.viewportSize();
    await assert.rejects(checkA11y(page, 'planted'), (error) => {
      assert.match(error.message, /serious or critical violation\(s\) on planted/);
      assert.match(error.message, /color-contrast \(serious\)[\s\S]*#planted-low-contrast/);
      assert.match(error.message, /\blist \((serious|critical)\)[\s\S]*#planted-list/);
      for (const where of ['light, 1280px', 'dark, 1280px', `light, ${NARROW_WIDTH}px`, `dark, ${NARROW_WIDTH}px`])
        assert.match(error.message, new RegExp(`\\[planted, ${where}\\] color-contrast`));
      return true;
    });
    // Put back as it was: width, theme and focus.
    assert.deepEqual(page.viewportSize(), viewport);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'planted-low-contrast');
    await context.close();
  });
});
