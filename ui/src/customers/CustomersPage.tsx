// The customers screen: the tabs Overview, Directory, Activity and Loyalty
// Program (the tab is carried in the address as `tab`), the directory
// searched through the core's list matcher, a customer's details with their
// points history, what they owe with the payment form, the add and edit
// forms, the delete question, and the customer sales of the Activity tab.
// Who may do what follows the signed-in user's permissions; the core checks
// them again.
import { useEffect, useId, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useSearchParams } from 'react-router-dom';
import { invoke } from '../lib/bridge';
import { notify } from '../lib/notices';
import { invalidateTables } from '../lib/queryClient';
import { nextIndex } from '../shared/a11y/roving';
import { ConfirmDialog } from '../shared/dialog/ConfirmDialog';
import { Dialog } from '../shared/dialog/Dialog';
import { formatMoney } from '../shared/format';
import { useHasPermission } from '../shared/session/authContext';
import { useStore } from '../shared/session/storeContext';
import { CUSTOMER_TABLES, useCustomers, useLoyaltyLedger, type CustomerRow } from './api';
import { AddCustomerDialog, EditCustomerDialog } from './CustomerForms';
import { ActivityTab, LoyaltyTab, OverviewTab, useDebounced, visitText } from './CustomerTabs';
import { RecordPaymentModal } from './RecordPaymentModal';

export { itemsText, visitText } from './CustomerTabs';

type Filter = 'all' | 'debt' | 'loyal';
type Tab = 'overview' | 'directory' | 'activity' | 'loyalty';

const TABS: Array<[Tab, string]> = [
  ['overview', 'Overview'],
  ['directory', 'Directory'],
  ['activity', 'Activity'],
  ['loyalty', 'Loyalty Program'],
];

/** "<total> outstanding across <n> customer(s)". */
export function debtSummary(total: string, debtors: number): string {
  return `${total} outstanding across ${debtors} customer${debtors === 1 ? '' : 's'}`;
}

/** The tab the address names; "overview" for none or an unknown one. */
export function tabOf(value: string | null): Tab {
  return TABS.find(([key]) => key === value)?.[0] ?? 'overview';
}

export function CustomersPage() {
  const canManage = useHasPermission('manage_customers');
  const [params, setParams] = useSearchParams();
  const tab = tabOf(params.get('tab'));
  const tabsId = useId();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [historyOf, setHistoryOf] = useState<CustomerRow | null>(null);

  const setTab = (next: Tab) =>
    setParams((current) => {
      const out = new URLSearchParams(current);
      out.set('tab', next);
      return out;
    });

  // A link that asks for the add form opens it once and leaves the address,
  // so going back or reloading does not open it again.
  const askedToAdd = params.get('action') === 'add';
  useEffect(() => {
    if (!askedToAdd) return;
    if (canManage) setAdding(true);
    setParams(
      (current) => {
        const out = new URLSearchParams(current);
        out.delete('action');
        return out;
      },
      { replace: true },
    );
  }, [askedToAdd, canManage, setParams]);

  return (
    <section className="customers-page" aria-labelledby="customers-title">
      <h1 id="customers-title" tabIndex={-1}>
        Customer Management
      </h1>
      <p>View and manage customer profiles, credit, and history.</p>
      <div role="tablist" aria-label="Customers" className="staff-tabs">
        {TABS.map(([key, label], index) => (
          <button
            key={key}
            type="button"
            role="tab"
            id={`${tabsId}-${key}`}
            aria-selected={tab === key}
            aria-controls={`${tabsId}-panel`}
            className={tab === key ? 'staff-tab active' : 'staff-tab'}
            tabIndex={tab === key ? 0 : -1}
            onClick={() => setTab(key)}
            onKeyDown={(event) => {
              const to = nextIndex(event.key, index, TABS.length);
              if (to === null) return;
              event.preventDefault();
              setTab(TABS[to]![0]);
              document.getElementById(`${tabsId}-${TABS[to]![0]}`)?.focus();
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`${tabsId}-panel`} aria-labelledby={`${tabsId}-${tab}`}>
        {tab === 'overview' && <OverviewTab />}
        {tab === 'directory' && (
          <Directory
            selectedId={selectedId}
            onSelect={setSelectedId}
            onAdd={() => setAdding(true)}
            onHistory={(customer) => {
              setHistoryOf(customer);
              setTab('activity');
            }}
          />
        )}
        {tab === 'activity' && <ActivityTab customer={historyOf} onClearCustomer={() => setHistoryOf(null)} />}
        {tab === 'loyalty' && <LoyaltyTab />}
      </div>
      {adding ? (
        <AddCustomerDialog
          onClose={() => setAdding(false)}
          onCreated={(id) => {
            setAdding(false);
            setSelectedId(id);
            setTab('directory');
          }}
        />
      ) : null}
    </section>
  );
}

function Directory({ selectedId, onSelect, onAdd, onHistory }: {
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  onAdd: () => void;
  onHistory: (customer: CustomerRow) => void;
}) {
  const { currency } = useStore();
  const canManage = useHasPermission('manage_customers');
  const canDelete = useHasPermission('delete_customers');
  const seesBalances = useHasPermission('view_customer_balances');
  const [typed, setTyped] = useState('');
  const term = useDebounced(typed, 200);
  const [filter, setFilter] = useState<Filter>('all');
  const [paying, setPaying] = useState(false);
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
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
      onSelect(null);
      await invalidateTables(client, CUSTOMER_TABLES);
    } catch (reason) {
      console.error('Failed to delete customer:', reason);
      notify({ kind: 'error', message: 'Failed to delete customer' });
    } finally {
      setDeleting(false);
    }
  }

  return (
    <>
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
          <button type="button" className="btn btn-primary" onClick={onAdd}>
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
            <button type="button" className="btn" onClick={onAdd}>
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
                  <button type="button" className="link-button" onClick={() => onSelect(c.id)}>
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
          <PointsHistory customerId={selected.id} />
          {canManage ? (
            <button type="button" className="btn" onClick={() => setEditing(true)}>
              Edit Profile
            </button>
          ) : null}
          <button type="button" className="btn" onClick={() => onHistory(selected)}>
            View History
          </button>
          {canDelete ? (
            <button type="button" className="btn btn-danger" onClick={() => setDeleting(true)}>
              Delete customer
            </button>
          ) : null}
        </aside>
      ) : null}

      {paying && selected ? (
        <RecordPaymentModal
          customer={{ id: selected.id, name: selected.name, outstanding_balance: selected.outstanding_balance ?? 0 }}
          onClose={() => setPaying(false)}
        />
      ) : null}
      {editing && selected ? <EditCustomerDialog customer={selected} onClose={() => setEditing(false)} /> : null}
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
    </>
  );
}

const ENTRY_LABELS: Record<string, string> = { earned: 'Earned', redeemed: 'Redeemed', expired: 'Expired' };

/** The ledger that explains the points balance, oldest first, with what a reward may still be paid from. */
function PointsHistory({ customerId }: { customerId: string }) {
  const ledger = useLoyaltyLedger(customerId);
  const data = ledger.data;
  if (!data) return null;
  return (
    <section aria-label="Points history" className="points-history">
      <h3>Points history</h3>
      <p>{`${data.unexpiredPoints} pts unexpired`}</p>
      {data.entries.length === 0 ? (
        <p className="muted">No points earned or redeemed yet</p>
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              <th scope="col">Date</th>
              <th scope="col">Entry</th>
              <th scope="col">Points</th>
            </tr>
          </thead>
          <tbody>
            {data.entries.map((e, i) => (
              <tr key={i}>
                <td>{visitText(e.created_at)}</td>
                <td>{ENTRY_LABELS[e.type] ?? e.type}</td>
                <td>{e.points > 0 ? `+${e.points}` : String(e.points).replace('-', '\u2212')}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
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
