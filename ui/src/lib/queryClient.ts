// The query cache and how it learns about changes. Every query key starts
// with a descriptor naming the tables the query reads:
//
//   tableQueryKey('inventory.products', ['products', 'stock_batches'], { storeId })
//     -> [{ scope: 'inventory.products', tables: ['products', 'stock_batches'] }, { storeId }]
//
// so a "kelvane_tables_changed" notice from the core, or a mutation that
// names the tables it wrote, invalidates exactly the queries that read them.
// Core commands are local calls, so queries run whatever the network status.
// A failed query or mutation shows the notice for its error code, unless its
// meta says { silent: true } (the screen shows the failure its own way).
import { MutationCache, QueryCache, QueryClient, type Query, type QueryKey } from '@tanstack/react-query';
import { APP_EVENTS, TABLES_CHANGED_EVENT, onPageEvent } from './events';
import { notifyError } from './notices';

export interface TableKeyDescriptor {
  scope: string;
  tables: readonly string[];
}

export function tableQueryKey(scope: string, tables: readonly string[], ...params: unknown[]): QueryKey {
  const descriptor: TableKeyDescriptor = { scope, tables: [...tables] };
  return [descriptor, ...params];
}

/** The tables a query key says it reads (none for a key without a descriptor). */
export function tablesOfQueryKey(key: QueryKey): readonly string[] {
  const head = key[0] as Partial<TableKeyDescriptor> | undefined;
  if (head === null || typeof head !== 'object' || !Array.isArray(head.tables)) return [];
  return head.tables.filter((t): t is string => typeof t === 'string');
}

const isSilent = (meta: Record<string, unknown> | undefined) => meta?.silent === true;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    queryCache: new QueryCache({
      onError: (error, query) => {
        if (!isSilent(query.meta)) notifyError(error);
      },
    }),
    mutationCache: new MutationCache({
      onError: (error, _variables, _context, mutation) => {
        if (!isSilent(mutation.meta)) notifyError(error);
      },
    }),
    defaultOptions: {
      queries: {
        networkMode: 'always',
        // A failed local command fails the same way on a retry.
        retry: false,
        // Changes arrive as table notices; focusing the window changes nothing.
        refetchOnWindowFocus: false,
      },
      mutations: { networkMode: 'always' },
    },
  });
}

/** Invalidates every query whose key lists at least one of `tables`. */
export function invalidateTables(client: QueryClient, tables: readonly string[]): Promise<void> {
  if (tables.length === 0) return Promise.resolve();
  const changed = new Set(tables);
  return client.invalidateQueries({
    predicate: (query: Query) => tablesOfQueryKey(query.queryKey).some((t) => changed.has(t)),
  });
}

function tableList(detail: unknown, field: string): string[] {
  const list = (detail as Record<string, unknown> | undefined)?.[field];
  return Array.isArray(list) ? list.filter((t): t is string => typeof t === 'string') : [];
}

/**
 * Follows the core's table-change notices and the end of each sync run;
 * returns the unsubscribe function. After a run, queries that name no tables
 * are refreshed too, since nothing says the pulled rows are not theirs.
 */
export function bindTableInvalidation(client: QueryClient): () => void {
  const offTables = onPageEvent<unknown>(TABLES_CHANGED_EVENT, (detail) => {
    void invalidateTables(client, tableList(detail, 'tables'));
  });
  const offSync = onPageEvent<unknown>(APP_EVENTS.syncCompleted, (detail) => {
    const changed = new Set(tableList(detail, 'updatedTables'));
    if (changed.size === 0) return;
    void client.invalidateQueries({
      predicate: (query: Query) => {
        const tables = tablesOfQueryKey(query.queryKey);
        return tables.length === 0 || tables.some((t) => changed.has(t));
      },
    });
  });
  return () => {
    offTables();
    offSync();
  };
}
