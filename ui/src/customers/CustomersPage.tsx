// The customers screen: the directory searched through the core's list
// matcher, a customer's details, what they owe with the payment form, the
// add form, the delete question, and their sales history. Who may do what
// follows the signed-in user's permissions; the core checks them again.
import { useEffect, useId, useState, type FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invoke } from '../lib/bridge';
import { notify } from '../lib/notices';
import { invalidateTables } from '../lib/queryClient';
import { ConfirmDialog } from '../shared/dialog/ConfirmDialog';
import { Dialog } from '../shared/dialog/Dialog';
import { formatMoney } from '../shared/format';
import { useHasPermission } from '../shared/session/authContext';
import { useStore } from '../shared/session/storeContext';
import { CUSTOMER_TABLES, useCustomers, useCustomerTransactions, type CustomerRow } from './api';
import { RecordPaymentModal } from './RecordPaymentModal';

type Filter = 'all' | 'debt' | 'loyal';

const pad = (n: number) => String(n).padStart(2, '0');

/** dd/MM/yyyy HH:mm in local time, "-" when there is none. */
export function visitText(iso: string): string {
  const at = iso ? new Date(iso) : null;
  if (!at || Number.isNaN(at.getTime())) return '-';
  return `${pad(at.getDate())}/${pad(at.getMonth() + 1)}/${at.getFullYear()} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** "<total> outstanding across <n> customer(s)". */
export function debtSummary(total: string, debtors: number): string {
  return `${total} outstanding across ${debtors} customer${debtors === 1 ? '' : 's'}`;
}

/** The first two item names, then " +<n> more"; "<n> item(s)" when the names are missing. */
export function itemsText(names: string | null, count: number): string {
  const list = (names ?? '').split('||').filter((n) => n !== '');
  if (list.length === 0) return `${count} item(s)`;
  return list.slice(0, 2).join(', ') + (list.length > 2 ? ` +${list.length - 2} more` : '');
}

function useDebounced(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

export function CustomersPage() {
  const { currency } = useStore();
  const canManage = useHasPermission('manage_customers');
  const canDelete = useHasPermission('delete_customers');
  const seesBalances = useHasPermission('view_customer_balances');
  const [typed, setTyped] = useState('');
  const term = useDebounced(typed, 200);
  const [filter, setFilter] = useState<Filter>('all');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [paying, setPaying] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [historyOf, setHistoryOf] = useState<CustomerRow | null>(null);
  const list = useCustomers(term);
  const client = useQueryClient();

  const rows = list.data?.customers ?? [];
  const shown = rows.filter((c) =>
    filter === 'debt' ? (c.outstanding_balance ?? 0) > 0 : filter === 'loyal' ? c.points > 0 : true,
  );
  const debtors = rows.filter((c) => (c.outstanding_balance ?? 0) > 0);
  const owed = debtors.reduce((sum, c) => sum + (c.outstanding_balance ?? 0), 0);
  const selected = rows.find((c) => c.id === selectedId) ?? null;
  const money = (v: number) => formatMoney(v, currency);

  async function remove(customer: CustomerRow) {
    try {
      await invoke('customers.deleteCustomer', { customerId: customer.id });
      notify({ kind: 'success', message: 'Customer deleted' });
      setSelectedId(null);
      await invalidateTables(client, CUSTOMER_TABLES);
    } catch (reason) {
      console.error('Failed to delete customer:', reason);
      notify({ kind: 'error', message: 'Failed to delete customer' });
    } finally {
      setDeleting(false);
    }
  }

  return (
    <section className="customers-page" aria-labelledby="customers-title">
      <h1 id="customers-title">Customer Management</h1>
      <p>View and manage customer profiles, credit, and history.</p>
      <div className="toolbar">
        <input
          type="search"
          aria-label="Search customers by name, email, or phone"
          placeholder="Search customers by name, email, or phone"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        <div role="group" aria-label="Filter customers" className="chips">
          {(
            [
              ['all', 'All'],
              ...(seesBalances ? [['debt', 'Has debt']] : []),
              ['loyal', 'Loyalty members'],
            ] as Array<[Filter, string]>
          ).map(([key, label]) => (
            <button key={key} type="button" className="chip" aria-pressed={filter === key} onClick={() => setFilter(key)}>
              {label}
            </button>
          ))}
        </div>
        {canManage ? (
          <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
            Add Customer
          </button>
        ) : null}
      </div>
      {seesBalances && debtors.length > 0 ? <p className="debt-summary">{debtSummary(money(owed), debtors.length)}</p> : null}

      {list.isError ? (
        <div role="alert" className="empty-state">
          <h2>Couldn't load customers on this device</h2>
          <p>The customer list couldn't be read from this device's local database. Nothing is lost — try again.</p>
          <button type="button" className="btn" onClick={() => void list.refetch()}>
            Retry
          </button>
        </div>
      ) : list.isSuccess && shown.length === 0 ? (
        <div className="empty-state">
          <h2>No customers found</h2>
          {canManage ? (
            <button type="button" className="btn" onClick={() => setAdding(true)}>
              Add Customer
            </button>
          ) : null}
        </div>
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              <th scope="col">Customer</th>
              <th scope="col">Contact</th>
              <th scope="col">Tier</th>
              <th scope="col">Points</th>
              {seesBalances ? <th scope="col">Balance</th> : null}
              <th scope="col">Last Visit</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((c) => (
              <tr key={c.id} aria-selected={c.id === selectedId}>
                <td>
                  <button type="button" className="link-button" onClick={() => setSelectedId(c.id)}>
                    {c.name}
                  </button>
                </td>
                <td>{c.phone || c.email || 'No contact info'}</td>
                <td>{c.tier}</td>
                <td>{c.points}</td>
                {seesBalances ? <td>{(c.outstanding_balance ?? 0) > 0 ? money(c.outstanding_balance ?? 0) : '-'}</td> : null}
                <td>{visitText(c.lastVisit)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      {selected ? (
        <aside className="detail-panel" aria-label="Customer details">
          <div className="avatar" aria-hidden="true">
            {selected.name.slice(0, 2).toUpperCase()}
          </div>
          <h2>{selected.name}</h2>
          <p>{selected.email || 'No email provided'}</p>
          <span className="badge">{selected.tier}</span>
          {seesBalances && (selected.outstanding_balance ?? 0) > 0 ? (
            <div className="balance">
              <span>Outstanding balance</span> <strong>{money(selected.outstanding_balance ?? 0)}</strong>
              <button type="button" className="btn btn-primary" onClick={() => setPaying(true)}>
                Record Payment
              </button>
            </div>
          ) : null}
          <dl className="facts">
            <dt>Phone</dt>
            <dd>{selected.phone || 'Not provided'}</dd>
            <dt>Address</dt>
            <dd>{selected.address || 'Not provided'}</dd>
            <dt>Date of Birth</dt>
            <dd>{selected.birthday || 'Not provided'}</dd>
            <dt>Joined</dt>
            <dd>{selected.joinDate}</dd>
            <dt>Total Spent</dt>
            <dd>{money(selected.totalSpent)}</dd>
            <dt>Visits</dt>
            <dd>{selected.visitCount}</dd>
            <dt>Loyalty Points</dt>
            <dd>{`${selected.points} pts`}</dd>
            <dt>Last Visit</dt>
            <dd>{visitText(selected.lastVisit)}</dd>
          </dl>
          <button type="button" className="btn" onClick={() => setHistoryOf(selected)}>
            View History
          </button>
          {canDelete ? (
            <button type="button" className="btn btn-danger" onClick={() => setDeleting(true)}>
              Delete customer
            </button>
          ) : null}
        </aside>
      ) : null}

      {historyOf ? <History customer={historyOf} onClear={() => setHistoryOf(null)} /> : null}

      {paying && selected ? (
        <RecordPaymentModal
          customer={{ id: selected.id, name: selected.name, outstanding_balance: selected.outstanding_balance ?? 0 }}
          onClose={() => setPaying(false)}
        />
      ) : null}
      {adding ? (
        <AddCustomerDialog
          onClose={() => setAdding(false)}
          onCreated={(id) => {
            setAdding(false);
            setSelectedId(id);
          }}
        />
      ) : null}
      {deleting && selected ? (
        (selected.outstanding_balance ?? 0) > 0 ? (
          <OwesDialog
            text={`${selected.name} has an outstanding balance of ${money(selected.outstanding_balance ?? 0)}. Settle or write off their balance before deleting - deleting them anyway would erase what they owe from your reports while the sale stays on the books.`}
            onClose={() => setDeleting(false)}
          />
        ) : (
          <ConfirmDialog
            open
            title="Delete Customer"
            description={`Are you sure you want to delete ${selected.name}? They will be removed from the customer directory. Their past sales stay on record. This can't be undone from here.`}
            confirmLabel="Delete"
            destructive
            onConfirm={() => void remove(selected)}
            onCancel={() => setDeleting(false)}
          />
        )
      ) : null}
    </section>
  );
}

/** The only answer to deleting someone who owes: an explanation and "OK". */
function OwesDialog({ text, onClose }: { text: string; onClose: () => void }) {
  const titleId = useId();
  const descriptionId = useId();
  return (
    <Dialog role="alertdialog" labelledBy={titleId} describedBy={descriptionId} onClose={onClose}>
      <h2 id={titleId} className="dialog-title">
        Can't Delete Customer
      </h2>
      <p id={descriptionId} className="dialog-description">
        {text}
      </p>
      <div className="dialog-actions">
        <button type="button" className="btn btn-primary" onClick={onClose}>
          OK
        </button>
      </div>
    </Dialog>
  );
}

function History({ customer, onClear }: { customer: CustomerRow; onClear: () => void }) {
  const { currency } = useStore();
  const history = useCustomerTransactions(customer.id);
  const rows = history.data?.transactions ?? [];
  return (
    <section aria-label="Activity" className="history">
      <p>
        Showing history for {customer.name}{' '}
        <button type="button" className="btn" onClick={onClear}>
          Clear
        </button>
      </p>
      {history.isLoading ? (
        <p>Loading activity...</p>
      ) : rows.length === 0 ? (
        <p>No transactions found</p>
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              <th scope="col">Txn ID</th>
              <th scope="col">Customer</th>
              <th scope="col">Amount</th>
              <th scope="col">Points</th>
              <th scope="col">Date</th>
              <th scope="col">Items</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((t) => (
              <tr key={t.id}>
                <td>{t.transaction_number}</td>
                <td>{t.customer_name}</td>
                <td>{formatMoney(t.total_amount, currency)}</td>
                <td>{t.points_earned > 0 ? `★ ${t.points_earned}` : '-'}</td>
                <td>{visitText(t.transaction_date)}</td>
                <td>{itemsText(t.item_names, t.item_count)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

const FIELDS: Array<[string, string, string]> = [
  ['firstName', 'First Name *', 'text'],
  ['lastName', 'Last Name', 'text'],
  ['email', 'Email', 'email'],
  ['phone', 'Phone Number', 'tel'],
  ['address', 'Address', 'text'],
  ['dateOfBirth', 'Date of Birth', 'date'],
];

function AddCustomerDialog({ onClose, onCreated }: { onClose: () => void; onCreated: (id: string) => void }) {
  const titleId = useId();
  const client = useQueryClient();
  const [values, setValues] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const today = new Date();
  const iso = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  const set = (key: string, value: string) => setValues((v) => ({ ...v, [key]: value }));

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy || (values.firstName ?? '').trim() === '') return;
    setBusy(true);
    try {
      const { id } = await invoke<{ id: string }>('customers.createCustomer', { fields: values });
      notify({ kind: 'success', message: 'Customer added successfully' });
      await invalidateTables(client, CUSTOMER_TABLES);
      onCreated(id);
    } catch (reason) {
      console.error('Failed to create customer', reason);
      notify({ kind: 'error', message: 'Failed to create customer locally' });
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog as="form" labelledBy={titleId} onSubmit={submit} onClose={onClose} noValidate>
      <h2 id={titleId} className="dialog-title">
        Add New Customer
      </h2>
      {FIELDS.map(([key, label, type]) => (
        <label key={key} className="form-field">
          <span>{label}</span>
          <input
            type={type}
            value={values[key] ?? ''}
            required={key === 'firstName'}
            {...(type === 'date'
              ? { max: iso(today), min: iso(new Date(today.getFullYear() - 120, today.getMonth(), today.getDate())) }
              : {})}
            onChange={(e) => set(key, e.target.value)}
          />
        </label>
      ))}
      <label className="form-field">
        <span>Gender</span>
        <select value={values.gender ?? ''} onChange={(e) => set('gender', e.target.value)}>
          <option value="">Select</option>
          <option value="male">Male</option>
          <option value="female">Female</option>
          <option value="other">Other</option>
        </select>
      </label>
      <fieldset>
        <legend>Medical Information</legend>
        <label className="form-field">
          <span>Allergies (Optional)</span>
          <textarea value={values.allergies ?? ''} onChange={(e) => set('allergies', e.target.value)} />
        </label>
        <label className="form-field">
          <span>Pre-existing Conditions (Optional)</span>
          <textarea value={values.medicalConditions ?? ''} onChange={(e) => set('medicalConditions', e.target.value)} />
        </label>
      </fieldset>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" aria-disabled={busy || undefined}>
          {busy ? 'Saving...' : 'Save Customer'}
        </button>
      </div>
    </Dialog>
  );
}
