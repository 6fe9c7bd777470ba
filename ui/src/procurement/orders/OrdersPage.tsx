// The orders screen (/procurement): one page of orders as the core answers
// it, with its status chips and search, and the selected order's detail with
// the actions the core says the signed-in user may take on it. The address's
// `selected=<id>` names the open order, so a saved order opens selected.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState } from 'react';
import { Link, useSearchParams } from 'react-router-dom';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { useStore } from '../../shared/session/storeContext';
import {
  ORDER_TABLES,
  STATUS_CHIPS,
  deletePurchaseOrder,
  markOrderSent,
  useOrder,
  useOrderList,
  type OrderDetail,
  type OrderRow,
  type StatusFilter,
} from '../api/procurement';
import { dayMonthYear, money } from '../format';
import { buildOrderPdf, downloadBytes, pdfFileName } from '../print/orderPdf';
import { ReceiveDialog } from '../receive/ReceiveDialog';
import { DroppedReceiptWarning } from './DroppedReceiptWarning';
import { ProcurementTabs } from './ProcurementTabs';

export const ORDER_PAGE_SIZE = 50;
const SEARCH_DELAY_MS = 200;

export function OrdersPage() {
  const [params, setParams] = useSearchParams();
  const selected = params.get('selected');
  const [status, setStatus] = useState<StatusFilter>('all');
  const [searchText, setSearchText] = useState('');
  const [search, setSearch] = useState('');
  const [offset, setOffset] = useState(0);
  const { currency } = useStore();
  const searchId = useId();

  useEffect(() => {
    const timer = setTimeout(() => setSearch(searchText.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchText]);
  useEffect(() => setOffset(0), [status, search]);

  const list = useOrderList({ status, search, offset, limit: ORDER_PAGE_SIZE });
  const select = (id: string | null) => {
    const next = new URLSearchParams(params);
    if (id === null) next.delete('selected');
    else next.set('selected', id);
    setParams(next, { replace: true });
  };

  const page = list.data;
  return (
    <div className="po-page">
      <ProcurementTabs />
      <div className="po-toolbar">
        <label htmlFor={searchId} className="po-visually-hidden">
          Search orders
        </label>
        <input
          id={searchId}
          type="search"
          placeholder="Search vendor or PO#..."
          value={searchText}
          onChange={(e) => setSearchText(e.target.value)}
        />
        <Link className="btn btn-primary" to="/procurement/new">
          Create Purchase Order
        </Link>
      </div>
      <div className="po-chips" role="group" aria-label="Order status">
        {STATUS_CHIPS.map((chip) => (
          <button
            key={chip.value}
            type="button"
            className={`po-chip${status === chip.value ? ' active' : ''}`}
            aria-pressed={status === chip.value}
            onClick={() => setStatus(chip.value)}
          >
            {chip.label}
          </button>
        ))}
      </div>
      <div className="po-columns">
        <section className="po-list" aria-label="Purchase orders">
          {list.isError ? (
            <div className="po-state" role="alert">
              <h2>Couldn't load orders</h2>
              <p>Something went wrong reading the order list.</p>
              <button type="button" className="btn" onClick={() => void list.refetch()}>
                Try again
              </button>
            </div>
          ) : page === undefined ? (
            <p aria-busy="true">Loading orders…</p>
          ) : page.rows.length === 0 ? (
            <div className="po-state">
              <h2>No purchase orders found</h2>
              <Link className="btn btn-primary" to="/procurement/new">
                Create Purchase Order
              </Link>{' '}
              <Link className="btn" to="/procurement/requests">
                Request Product
              </Link>
            </div>
          ) : (
            <>
              <table className="po-table" aria-label="Purchase orders">
                <thead>
                  <tr>
                    <th scope="col">PO Number</th>
                    <th scope="col">Vendor</th>
                    <th scope="col">Date</th>
                    <th scope="col" className="po-num">
                      Amount
                    </th>
                    <th scope="col">Status</th>
                  </tr>
                </thead>
                <tbody>
                  {page.rows.map((row) => (
                    <tr key={row.id} className={row.id === selected ? 'selected' : undefined} aria-current={row.id === selected ? true : undefined}>
                      <td>
                        <button type="button" className="po-link" onClick={() => select(row.id)}>
                          {row.orderNumber}
                        </button>
                      </td>
                      <td>{row.vendor_name}</td>
                      <td>{dayMonthYear(row.order_date ?? row.created_at)}</td>
                      <td className="po-num">{money(row.total_amount, currency)}</td>
                      <td>
                        <StatusBadge row={row} />
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
              <OrderPager offset={page.offset} limit={page.limit} total={page.total} onOffset={setOffset} />
            </>
          )}
        </section>
        <section className="po-detail" aria-label="Order details">
          {selected === null ? <p>Select an order to view details</p> : <OrderDetailPane orderId={selected} onGone={() => select(null)} />}
        </section>
      </div>
    </div>
  );
}

function StatusBadge({ row }: { row: Pick<OrderRow, 'status' | 'statusLabel'> }) {
  return <span className={`po-badge po-badge-${row.status}`}>{row.statusLabel || row.status}</span>;
}

function OrderPager({ offset, limit, total, onOffset }: { offset: number; limit: number; total: number; onOffset: (n: number) => void }) {
  const pages = Math.max(1, Math.ceil(total / limit));
  const current = Math.floor(offset / limit) + 1;
  if (pages <= 1) return null;
  return (
    <nav className="po-pager" aria-label="Pages">
      <button type="button" className="btn" aria-disabled={current <= 1} onClick={() => current > 1 && onOffset(Math.max(0, offset - limit))}>
        Previous
      </button>
      <span aria-live="polite">
        Page {current} of {pages} · {total.toLocaleString('en-US')} orders
      </span>
      <button type="button" className="btn" aria-disabled={current >= pages} onClick={() => current < pages && onOffset(offset + limit)}>
        Next
      </button>
    </nav>
  );
}

/** The stepper's steps for an order: "Sent" exists only for standard orders. */
function steps(order: OrderDetail): Array<{ label: string; done: boolean }> {
  const received = order.status === 'received' || order.status === 'partially_received';
  const list = [{ label: 'Draft', done: true }];
  if (order.type !== 'immediate') list.push({ label: 'Sent', done: order.status === 'sent' || received });
  list.push({ label: order.status === 'partially_received' ? 'Partially Received' : 'Received', done: received });
  return list;
}

function OrderDetailPane({ orderId, onGone }: { orderId: string; onGone: () => void }) {
  const query = useOrder(orderId);
  const client = useQueryClient();
  const { currency, settings } = useStore();
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [receiving, setReceiving] = useState(false);
  const [busy, setBusy] = useState(false);
  const headingId = useId();
  const articleRef = useRef<HTMLElement>(null);

  if (query.isError) return <p role="alert">Couldn't load this purchase order</p>;
  if (query.data === undefined) return <p aria-busy="true">Loading…</p>;
  const order = query.data.order;
  if (order === null) return <p>Purchase order not found</p>;
  const { actions } = order;
  const partly = order.status === 'partially_received';

  const run = async (action: () => Promise<unknown>, success: string, failure: string) => {
    setBusy(true);
    try {
      await action();
      await invalidateTables(client, ORDER_TABLES);
      notify({ kind: 'success', message: success });
      return true;
    } catch (reason) {
      notify({ kind: 'error', title: failure, message: toBridgeError(reason).message });
      return false;
    } finally {
      setBusy(false);
    }
  };

  const exportPdf = async () => {
    try {
      const bytes = await buildOrderPdf({ storeName: settings?.name ?? '', currency, order, now: new Date() });
      downloadBytes(bytes, pdfFileName(order));
      notify({ kind: 'success', message: 'PO downloaded successfully' });
    } catch (reason) {
      notify({ kind: 'error', title: "Couldn't build the PO PDF", message: toBridgeError(reason).message });
    }
  };

  return (
    <article className="po-order" aria-labelledby={headingId} ref={articleRef}>
      <header className="po-order-head">
        <h2 id={headingId} tabIndex={-1}>
          {order.orderNumber}
        </h2>
        <StatusBadge row={order} />
      </header>
      <p>
        {order.vendor_name} · {dayMonthYear(order.order_date ?? order.created_at)}
        {order.ordered_by_name ? ` · Ordered by ${order.ordered_by_name}` : ''}
      </p>
      <DroppedReceiptWarning orderId={order.id} />
      {order.notes && <p className="po-notes">{order.notes}</p>}
      <h3>Line Items</h3>
      <ul className="po-lines">
        {order.items.map((item) => (
          <li key={item.id}>
            <span>
              {item.display_name} × {item.bulk_quantity}
              {partly && ` (${item.quantity_received ?? 0} received)`}
            </span>
            <span className="po-num">{money(item.subtotal, currency)}</span>
          </li>
        ))}
      </ul>
      <p className="po-total">
        <span>Total</span> <strong>{money(order.total_amount, currency)}</strong>
      </p>
      <h3>Order Status</h3>
      <ol className="po-stepper">
        {steps(order).map((s) => (
          <li key={s.label} className={s.done ? 'done' : undefined}>
            {s.label}
          </li>
        ))}
      </ol>
      <div className="po-actions">
        <button type="button" className="btn" onClick={() => void exportPdf()}>
          Download PDF
        </button>
        <button type="button" className="btn" onClick={() => window.print()}>
          Print
        </button>
        {actions.edit && (
          <Link className="btn" to={`/procurement/edit?id=${encodeURIComponent(order.id)}`}>
            Edit Order
          </Link>
        )}
        {actions.markSent && (
          <button
            type="button"
            className="btn"
            disabled={busy}
            onClick={() =>
              void run(() => markOrderSent(order.id), 'Order marked as sent!', "Couldn't mark the order as sent").then((ok) => {
                // The pressed button is gone once the order is sent: focus moves on to what comes next, never to the page.
                if (ok) setTimeout(() => (articleRef.current?.querySelector<HTMLElement>('.po-actions .btn-primary') ?? articleRef.current?.querySelector('h2'))?.focus(), 0);
              })
            }
          >
            Mark as Sent
          </button>
        )}
        {actions.receive && actions.receiveLabel && (
          <button type="button" className="btn btn-primary" onClick={() => setReceiving(true)}>
            {actions.receiveLabel}
          </button>
        )}
        {order.status === 'received' && (
          <button type="button" className="btn" disabled>
            Completed
          </button>
        )}
        {actions.delete && (
          <button type="button" className="btn btn-danger" onClick={() => setConfirmDelete(true)}>
            Delete
          </button>
        )}
      </div>
      <PrintableOrder order={order} storeName={settings?.name ?? ''} currency={currency} />
      <ConfirmDialog
        open={confirmDelete}
        title="Are you absolutely sure?"
        description="This action cannot be undone. This will permanently delete this purchase order and remove its data."
        confirmLabel="Delete Order"
        destructive
        busy={busy}
        onCancel={() => setConfirmDelete(false)}
        onConfirm={() =>
          void run(() => deletePurchaseOrder(order.id), 'Purchase order deleted successfully', "Couldn't delete the purchase order").then((ok) => {
            setConfirmDelete(false);
            if (ok) onGone();
          })
        }
      />
      {receiving && <ReceiveDialog order={order} onClose={() => setReceiving(false)} />}
    </article>
  );
}

/** The A4 page the print dialog prints; hidden on screen by the print style sheet's counterpart. */
function PrintableOrder({ order, storeName, currency }: { order: OrderDetail; storeName: string; currency: string }) {
  return (
    <div className="po-printable" aria-hidden="true">
      <h1>{storeName}</h1>
      <h2>Purchase Order {order.orderNumber}</h2>
      <p>Vendor: {order.vendor_name || 'Unknown Vendor'}</p>
      <p>Date: {dayMonthYear(order.order_date ?? order.created_at)}</p>
      <p>Status: {order.status}</p>
      {order.notes && <p>{order.notes}</p>}
      <table>
        <thead>
          <tr>
            <th>Product</th>
            <th>Qty</th>
            <th>Unit Cost</th>
            <th>Subtotal</th>
          </tr>
        </thead>
        <tbody>
          {order.items.map((item) => (
            <tr key={item.id}>
              <td>{item.display_name || 'Unknown Product'}</td>
              <td>{item.bulk_quantity}</td>
              <td>{money(item.unit_cost, currency)}</td>
              <td>{money(item.subtotal, currency)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p>Total: {money(order.total_amount, currency)}</p>
    </div>
  );
}
