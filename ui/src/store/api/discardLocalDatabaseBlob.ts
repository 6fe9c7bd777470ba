// Discarding this device's database before a reset. With the core holding the
// database as a file (the desktop window, the loopback server) nothing is
// deleted here: the file stays in place for support to recover. A page with
// no core has no database this build could discard, so it refuses rather
// than let a reset appear to have worked.
import { hasNativeCore } from '../../lib/bridge';
import { BridgeError } from '../../lib/errors';

export interface DiscardResult {
  backedUp: boolean;
}

export async function discardLocalDatabaseBlob(): Promise<DiscardResult> {
  if (hasNativeCore()) return { backedUp: false };
  throw new BridgeError('This page has no local database engine to discard.', 'unavailable');
}
