// Prints one element through the window's print dialog (WebKitGTK's print
// operation in the desktop host, the browser's own elsewhere) without the
// rest of the page: the element is copied into an invisible frame together
// with copies of the page's style sheets and the page rule for the paper.
// Nodes are imported rather than written as markup, so nothing from the
// element is ever parsed as HTML again.

export const PRINT_FAILED_MESSAGE = "Couldn't open the print dialog. Please try again.";
export const NO_FRAME_DOCUMENT = 'Could not access print iframe document.';
export const NO_FRAME_WINDOW = 'Could not access print iframe window.';

/** How long linked style sheets may take to load before printing anyway. */
export const STYLE_WAIT_MS = 3000;
/** How long the frame stays after the dialog opened: some engines print asynchronously. */
export const FRAME_REMOVE_MS = 500;

export type PrintPaper = 'thermal' | 'a4';

export function pageCss(paper: PrintPaper): string {
  return paper === 'thermal'
    ? '@page { size: 80mm auto; margin: 0; } html, body { background: #fff; margin: 0; padding: 0; }'
    : '@page { size: A4; margin: 10mm; } html, body { background: #fff; margin: 0; }';
}

function whenLoaded(link: HTMLLinkElement): Promise<void> {
  if (link.sheet) return Promise.resolve();
  return new Promise((resolve) => {
    link.addEventListener('load', () => resolve(), { once: true });
    link.addEventListener('error', () => resolve(), { once: true });
  });
}

function styleCopies(target: Document): HTMLLinkElement[] {
  const links: HTMLLinkElement[] = [];
  for (const node of Array.from(document.querySelectorAll('link[rel~="stylesheet"], style'))) {
    const copy = target.importNode(node, true) as HTMLElement;
    target.head.appendChild(copy);
    if (copy.tagName === 'LINK') links.push(copy as HTMLLinkElement);
  }
  return links;
}

/**
 * Resolves once the print dialog was opened (and closed, where the engine
 * blocks); rejects with one of the frame messages when the frame cannot be
 * reached, or with whatever print() threw.
 */
export async function printNode(element: HTMLElement, css: string): Promise<void> {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('tabindex', '-1');
  frame.title = 'Print';
  Object.assign(frame.style, { position: 'fixed', right: '0', bottom: '0', width: '0', height: '0', border: '0' });
  document.body.appendChild(frame);
  const remove = () => window.setTimeout(() => frame.remove(), FRAME_REMOVE_MS);
  try {
    const doc = frame.contentDocument;
    if (!doc || !doc.head || !doc.body) throw new Error(NO_FRAME_DOCUMENT);
    const links = styleCopies(doc);
    const page = doc.createElement('style');
    page.textContent = css;
    doc.head.appendChild(page);
    doc.body.appendChild(doc.importNode(element, true));
    let timer = 0;
    await Promise.race([
      Promise.all(links.map(whenLoaded)),
      new Promise<void>((resolve) => {
        timer = window.setTimeout(resolve, STYLE_WAIT_MS);
      }),
    ]);
    window.clearTimeout(timer);
    const view = frame.contentWindow;
    if (!view) throw new Error(NO_FRAME_WINDOW);
    view.focus();
    view.print();
  } finally {
    remove();
  }
}
