// Opening the device database. The core behind the bridge has already opened
// and migrated the file when the program started; loading it through the SQL
// bridge is how the page learns it can be used. One open operation is shared
// by every caller; a failed open is not remembered, so the next call tries
// again.
import { invoke } from '../../lib/bridge';

export const DATABASE_NAME = 'sqlite:kelvane.db';

let handle: string | null = null;
let opening: Promise<string> | null = null;

/** Resolves with the database key the bridge names it by; shares one open. */
export function initDatabase(): Promise<string> {
  if (handle !== null) return Promise.resolve(handle);
  if (opening === null) {
    opening = invoke<unknown>('plugin:sql|load', { db: DATABASE_NAME })
      .then((key) => {
        handle = typeof key === 'string' && key !== '' ? key : DATABASE_NAME;
        return handle;
      })
      .finally(() => {
        opening = null;
      });
  }
  return opening;
}

/** The open database's key, or null before a successful open. */
export function getDatabase(): string | null {
  return handle;
}

/** Forgets the open database (tests; a restore that reloads the page). */
export function forgetDatabaseHandle(): void {
  handle = null;
  opening = null;
}
