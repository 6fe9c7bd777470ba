// Catches what no screen caught: uncaught errors and unhandled promise
// rejections of the page. Layout-observer noise is ignored; a failed
// code-chunk load reloads the page once per build; the rest is reported as
// a fatal crash.
import { useEffect, type ReactNode } from 'react';
import { claimChunkReload, isChunkLoadError, messageOf, reportCrash } from '../../lib/crash';
import { reloadPage } from '../../lib/page';

export function handleUncaught(error: unknown): void {
  if (/^resizeobserver loop/i.test(messageOf(error))) return;
  if (isChunkLoadError(error) && claimChunkReload()) {
    reloadPage();
    return;
  }
  reportCrash(error, true);
}

export function GlobalErrorListener({ children }: { children: ReactNode }) {
  useEffect(() => {
    const onError = (event: ErrorEvent) => handleUncaught(event.error ?? event.message);
    const onRejection = (event: PromiseRejectionEvent) => handleUncaught(event.reason);
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, []);
  return <>{children}</>;
}
