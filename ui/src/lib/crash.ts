// Where unexpected errors go. The crash logger that records them in the
// database and sends them to the cloud plugs in with setCrashReporter; until
// one is installed they are written to the console. Also the rules for
// failed code-chunk loads, which a reload usually cures: one reload per
// build, remembered in device storage.
import { BUILD_ID } from './page';

export interface CrashContext {
  area?: string;
  informational?: boolean;
  [field: string]: unknown;
}

export type CrashReporter = (error: unknown, isFatal: boolean, context: CrashContext) => void;

const consoleReporter: CrashReporter = (error, isFatal, context) => {
  console.error('[CRASH LOGGER] Capturing error:', error, { isFatal, ...context });
};

let reporter: CrashReporter = consoleReporter;

export function setCrashReporter(next: CrashReporter | null): void {
  reporter = next ?? consoleReporter;
}

/** Reports one error; never throws. */
export function reportCrash(error: unknown, isFatal = false, context: CrashContext = {}): void {
  try {
    reporter(error, isFatal, context);
  } catch {
    // An error while reporting an error is never itself reported.
  }
}

const CHUNK_ERROR_PATTERNS = [
  /loading chunk .* failed/i,
  /loading css chunk .* failed/i,
  /failed to fetch dynamically imported module/i,
  /importing a module script failed/i,
  /error loading dynamically imported module/i,
  /unexpected token '<'/i,
];

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function isChunkLoadError(error: unknown): boolean {
  const message = messageOf(error);
  if (message.includes('is not valid JSON')) return false;
  return CHUNK_ERROR_PATTERNS.some((pattern) => pattern.test(message));
}

export function chunkReloadKey(buildId: string = BUILD_ID): string {
  return `chunk-error-reload-attempted:${buildId}`;
}

/**
 * Whether a chunk-load failure may reload the page: true once per build (the
 * attempt is recorded), and true when device storage cannot be used.
 */
export function claimChunkReload(buildId: string = BUILD_ID): boolean {
  try {
    const key = chunkReloadKey(buildId);
    if (window.localStorage.getItem(key) !== null) return false;
    window.localStorage.setItem(key, new Date().toISOString());
    return true;
  } catch {
    return true;
  }
}
