// The measurements both route-change benchmarks run inside the page (the
// browser through playwright, the desktop window through its test hook), so
// the two figures come from the same code.

/** Clicks through the sidebar `count` times; each time from the click to the frame painted with the new heading. */
export async function measureRouteChanges(count) {
  const nextPaint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const links = () => [...document.querySelectorAll('nav[aria-label="Main"] a')].filter((a) => a.getAttribute('href') !== '/settings');
  const times = [];
  for (let i = 0; i < count; i += 1) {
    const all = links();
    const link = all[(i + 1) % all.length];
    const before = document.querySelector('main h1');
    const beforeText = before?.textContent;
    const t0 = performance.now();
    link.click();
    await new Promise((resolve) => {
      // React may keep the heading element and change only its text.
      const done = () => {
        const h = document.querySelector('main h1');
        if (h !== null && (h !== before || h.textContent !== beforeText)) {
          observer.disconnect();
          resolve();
        }
      };
      const observer = new MutationObserver(done);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      done();
    });
    await new Promise((r) => requestAnimationFrame(r));
    times.push(performance.now() - t0);
    await nextPaint();
  }
  return { times, distinct: links().length };
}

/** The floor: one bare bridge round trip and a heading swap, then the next frame; and bare call timings. */
export async function measureFloor(count) {
  const native = window.__KELVANE_NATIVE__;
  const call = native
    ? (command, args) => native.invoke(command, args)
    : (command, args) =>
        fetch(window.__KELVANE_LOOPBACK__.bridgeUrl, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': sessionStorage.getItem('kelvane_serve_token') },
          body: JSON.stringify({ command, args }),
        }).then((r) => r.text());
  const timed = async (command, args) => {
    const t0 = performance.now();
    await call(command, args);
    return performance.now() - t0;
  };
  const out = { floor: [], ping: [], frame: [] };
  for (let i = 0; i < count; i += 1) {
    out.ping.push(await timed('system.ping', {}));
    out.frame.push(await timed('system.getPageFrame', { route: '/customers' }));
  }
  const main = document.querySelector('main');
  for (let i = 0; i < count; i += 1) {
    const t0 = performance.now();
    await call('system.ping', {});
    const h1 = document.createElement('h1');
    h1.textContent = `Floor ${i}`;
    main.replaceChildren(h1);
    await new Promise((r) => requestAnimationFrame(r));
    out.floor.push(performance.now() - t0);
  }
  return out;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
const ms = (x) => `${x.toFixed(1)} ms`;

export function report(where, changes, frame, floor) {
  const first = frame.times.slice(0, frame.distinct - 1);
  console.log(`${where}: route change, click to the new heading painted (${changes} changes):`);
  console.log(`  frame  median ${ms(median(frame.times))}, p90 ${ms(p90(frame.times))}`);
  console.log(`         first visits (${first.length}, each page drawn for the first time) median ${ms(median(first))}`);
  console.log(`  floor  median ${ms(median(floor.floor))}, p90 ${ms(p90(floor.floor))} (one bridge round trip and a heading swap)`);
  console.log(`  ratio  x${(median(frame.times) / median(floor.floor)).toFixed(2)}`);
  console.log(`  bridge round trip: system.ping median ${ms(median(floor.ping))}, system.getPageFrame median ${ms(median(floor.frame))}`);
}
