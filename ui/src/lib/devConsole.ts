// Over the loopback server (a development and test set-up) the page offers
// its bridge client on `window.kelvane`, so a developer can call any command
// from the browser console: `await kelvane.invoke("system.ping")`. It grants
// nothing new: the page's own scripts could already make the same calls, and
// the server still checks the token and the grants. Not offered in the
// native window.
import { invoke, loopbackConfig } from './bridge';

declare global {
  interface Window {
    kelvane?: { invoke: typeof invoke };
  }
}

export function offerConsoleBridge(): void {
  if (loopbackConfig() === null) return;
  Object.defineProperty(window, 'kelvane', {
    value: Object.freeze({ invoke }),
    configurable: true,
  });
}
