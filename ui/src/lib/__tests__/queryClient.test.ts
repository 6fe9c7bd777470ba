import { MutationObserver, onlineManager, QueryObserver } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeError } from '../errors';
import { APP_EVENTS, emitPageEvent, TABLES_CHANGED_EVENT } from '../events';
import { getNotices } from '../notices';
import { bindTableInvalidation, createQueryClient, tableQueryKey, tablesOfQueryKey } from '../queryClient';

afterEach(() => onlineManager.setOnline(true));

function seed(client: ReturnType<typeof createQueryClient>) {
  const keys = {
    products: tableQueryKey('inventory.products', ['products', 'stock_batches']),
    customers: tableQueryKey('customers.list', ['customers'], { page: 1 }),
    ping: ['system.ping'],
  };
  for (const key of Object.values(keys)) client.setQueryData(key, 'cached');
  const invalidated = () =>
    Object.entries(keys)
      .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
      .map(([name]) => name);
  return invalidated;
}

describe('table-change notices', () => {
  it.each([
    [['stock_batches'], ['products']],
    [['customers', 'sales'], ['customers']],
    [['products', 'customers'], ['products', 'customers']],
    [['sales'], []],
    [[], []],
  ])('tables %j invalidate exactly %j', async (tables, expected) => {
    const client = createQueryClient();
    const invalidated = seed(client);
    const unbind = bindTableInvalidation(client);
    emitPageEvent(TABLES_CHANGED_EVENT, { tables });
    await vi.waitFor(() => expect(invalidated()).toEqual(expected));
    unbind();
  });

  it('ignores a notice without a table list, and stops listening when unbound', async () => {
    const client = createQueryClient();
    const invalidated = seed(client);
    const unbind = bindTableInvalidation(client);
    emitPageEvent(TABLES_CHANGED_EVENT, { tables: 'products' });
    emitPageEvent(TABLES_CHANGED_EVENT);
    unbind();
    emitPageEvent(TABLES_CHANGED_EVENT, { tables: ['products'] });
    await new Promise((r) => setTimeout(r, 0));
    expect(invalidated()).toEqual([]);
  });
});

describe('the end of a sync run', () => {
  it.each([
    [['stock_batches'], ['products', 'ping']],
    [['sales'], ['ping']],
    [[], []],
  ])('pulled tables %j refresh %j, queries without a table list included', async (updatedTables, expected) => {
    const client = createQueryClient();
    const invalidated = seed(client);
    const unbind = bindTableInvalidation(client);
    emitPageEvent(APP_EVENTS.syncCompleted, { updatedTables });
    await new Promise((r) => setTimeout(r, 0));
    await vi.waitFor(() => expect(invalidated()).toEqual(expected));
    unbind();
  });
});

describe('query keys', () => {
  it('name their tables; other keys name none', () => {
    expect(tablesOfQueryKey(tableQueryKey('x', ['a', 'b'], 1))).toEqual(['a', 'b']);
    expect(tablesOfQueryKey(['plain', { tables: ['not-a-descriptor'] }])).toEqual([]);
  });
});

describe('the query cache', () => {
  it('runs queries while the browser reports no network', async () => {
    onlineManager.setOnline(false);
    const client = createQueryClient();
    const fetcher = vi.fn(async () => 'local answer');
    const observer = new QueryObserver(client, { queryKey: ['local'], queryFn: fetcher });
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe('local answer'));
    expect(observer.getCurrentResult().fetchStatus).toBe('idle');
    unsubscribe();
  });
});

describe('failed calls', () => {
  const refusal = () => Promise.reject(new BridgeError('You may not adjust stock counts.', 'permission_denied'));
  const shown = () => getNotices().map(({ kind, title, message }) => ({ kind, title, message }));

  it('show the notice for their error code, once, from a query or a mutation', async () => {
    const client = createQueryClient();
    await client.prefetchQuery({ queryKey: ['q'], queryFn: refusal });
    await new MutationObserver(client, { mutationFn: refusal }).mutate().catch(() => {});
    const notice = { kind: 'error', title: 'Not allowed', message: 'You may not adjust stock counts.' };
    expect(shown()).toEqual([notice, notice]);
  });

  it('stay quiet when the caller shows the failure itself', async () => {
    const client = createQueryClient();
    await client.prefetchQuery({ queryKey: ['q'], queryFn: refusal, meta: { silent: true } });
    await new MutationObserver(client, { mutationFn: refusal, meta: { silent: true } }).mutate().catch(() => {});
    expect(shown()).toEqual([]);
  });
});
