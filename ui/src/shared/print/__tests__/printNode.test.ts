import { afterEach, describe, expect, it, vi } from 'vitest';
import { FRAME_REMOVE_MS, NO_FRAME_DOCUMENT, NO_FRAME_WINDOW, pageCss, printNode, STYLE_WAIT_MS } from '../printNode';

function receiptNode(): HTMLElement {
  const node = document.createElement('div');
  node.className = 'receipt';
  const name = document.createElement('b');
  // Text that looks like markup must stay text in the copy.
  name.textContent = '<img src=x onerror=alert(1)> Ada Pharmacy';
  node.appendChild(name);
  return node;
}

const frames = () => Array.from(document.querySelectorAll('iframe'));

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.head.querySelectorAll('style, link').forEach((n) => n.remove());
  frames().forEach((f) => f.remove());
});

describe('printNode', () => {
  it('prints a copy of the element with the page styles and the paper rule, then removes the frame', async () => {
    vi.useFakeTimers();
    const style = document.createElement('style');
    style.textContent = '.receipt { font-size: 11px; }';
    document.head.appendChild(style);
    let printed: { css: string[]; body: string; focused: boolean; hidden: string | null } | null = null;
    const done = printNode(receiptNode(), pageCss('thermal'));
    const frame = frames()[0]!;
    const view = frame.contentWindow!;
    let focused = false;
    vi.spyOn(view, 'focus').mockImplementation(() => {
      focused = true;
    });
    vi.spyOn(view, 'print').mockImplementation(() => {
      const doc = frame.contentDocument!;
      printed = {
        css: Array.from(doc.head.querySelectorAll('style')).map((s) => s.textContent ?? ''),
        body: doc.body.innerHTML,
        focused,
        hidden: frame.getAttribute('aria-hidden'),
      };
    });
    await done;
    expect(printed).toEqual({
      css: ['.receipt { font-size: 11px; }', pageCss('thermal')],
      body: '<div class="receipt"><b>&lt;img src=x onerror=alert(1)&gt; Ada Pharmacy</b></div>',
      focused: true,
      hidden: 'true',
    });
    expect(frames()).toHaveLength(1);
    vi.advanceTimersByTime(FRAME_REMOVE_MS);
    expect(frames()).toHaveLength(0);
  });

  it('gives up waiting for a style sheet that never loads after the wait, and prints anyway', async () => {
    vi.useFakeTimers();
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = 'http://127.0.0.1:9/never.css';
    document.head.appendChild(link);
    const print = vi.fn();
    const done = printNode(receiptNode(), pageCss('a4'));
    vi.spyOn(frames()[0]!.contentWindow!, 'focus').mockImplementation(() => {});
    vi.spyOn(frames()[0]!.contentWindow!, 'print').mockImplementation(print);
    await vi.advanceTimersByTimeAsync(STYLE_WAIT_MS - 1);
    expect(print).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(print).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['document', 'contentDocument', NO_FRAME_DOCUMENT],
    ['window', 'contentWindow', NO_FRAME_WINDOW],
  ])('fails with a clear message when the frame’s %s cannot be reached, and still removes the frame', async (_what, property, message) => {
    vi.useFakeTimers();
    vi.spyOn(HTMLIFrameElement.prototype, property as 'contentWindow', 'get').mockReturnValue(null);
    if (property === 'contentWindow') {
      // The document stays reachable: only the window is missing.
      const doc = document.implementation.createHTMLDocument('');
      vi.spyOn(HTMLIFrameElement.prototype, 'contentDocument', 'get').mockReturnValue(doc);
    }
    await expect(printNode(receiptNode(), pageCss('a4'))).rejects.toThrow(message);
    vi.advanceTimersByTime(FRAME_REMOVE_MS);
    expect(frames()).toHaveLength(0);
  });
});
