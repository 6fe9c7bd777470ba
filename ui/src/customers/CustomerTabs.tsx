// The Overview, Activity and Loyalty Program tabs of the customers screen.
// Every figure, share and list is the core's; these only draw them.
import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { currencySymbol, formatMoney } from '../shared/format';
import { useStore } from '../shared/session/storeContext';
import { useAuth } from '../shared/session/authContext';
import {
  RECENT_ACTIVITY_DAYS,
  useCustomerOverview,
  useCustomerTransactions,
  useLoyaltyRewards,
  useLoyaltyTiers,
  type CustomerRow,
} from './api';

const pad = (n: number) => String(n).padStart(2, '0');

/** dd/MM/yyyy HH:mm in local time, "-" when there is none. */
export function visitText(iso: string | null): string {
  const at = iso ? new Date(iso) : null;
  if (!at || Number.isNaN(at.getTime())) return '-';
  return `${pad(at.getDate())}/${pad(at.getMonth() + 1)}/${at.getFullYear()} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** The first two item names, then " +<n> more"; "<n> item(s)" when the names are missing. */
export function itemsText(names: string | null, count: number): string {
  const list = (names ?? '').split('||').filter((n) => n !== '');
  if (list.length === 0) return `${count} item(s)`;
  return list.slice(0, 2).join(', ') + (list.length > 2 ? ` +${list.length - 2} more` : '');
}

export function useDebounced(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

// The tiers' colour keys, as the loyalty settings store them.
const TIER_COLOURS: Record<string, string> = {
  'bg-amber-600': '#d97706',
  'bg-gray-400': '#9ca3af',
  'bg-yellow-500': '#eab308',
  'bg-purple-600': '#9333ea',
  'bg-sky-600': '#0284c7',
  'bg-emerald-600': '#059669',
};
const colourOf = (key: string | null) => TIER_COLOURS[key ?? ''] ?? '#9ca3af';

export function OverviewTab() {
  const { currency } = useStore();
  const overview = useCustomerOverview();
  const o = overview.data;
  if (overview.isError) return <p role="alert">Couldn't load the customer overview on this device.</p>;
  if (!o) return <p>Loading...</p>;
  const cards: Array<[string, string, string]> = [
    ['Total Customers', String(o.totalCustomers), 'in database'],
    ['Loyalty Members', String(o.loyaltyMembers), 'with loyalty points'],
    ['Total Points', o.totalPoints.toLocaleString('en-US'), 'accumulated'],
    ['Avg Points / Member', o.avgPointsPerMember.toLocaleString('en-US'), 'per customer'],
  ];
  return (
    <div className="customers-overview">
      <div className="overview-cards">
        {cards.map(([title, value, note]) => (
          <section key={title} className="overview-card" aria-label={title}>
            <h3>{title}</h3>
            <strong>{value}</strong>
            <span className="muted">{note}</span>
          </section>
        ))}
      </div>
      <section aria-labelledby="segmentation-title" className="overview-segmentation">
        <h3 id="segmentation-title">Customer Segmentation</h3>
        <div className="segment-bar" aria-hidden="true">
          {o.segmentation
            .filter((s) => s.percent > 0)
            .map((s) => (
              <span key={s.tier} style={{ width: `${s.percent}%`, background: colourOf(s.color) }} />
            ))}
        </div>
        <ul className="segment-legend">
          {o.segmentation.map((s) => (
            <li key={s.tier}>
              <span className="segment-swatch" style={{ background: colourOf(s.color) }} aria-hidden="true" />
              {s.tier} <strong>{`${s.percent}%`}</strong>
            </li>
          ))}
        </ul>
      </section>
      <section aria-labelledby="engagement-title" className="overview-engagement">
        <h3 id="engagement-title">Engagement (Last 30 Days)</h3>
        <dl className="facts">
          <dt>Repeat Purchase Rate</dt>
          <dd>{`${o.engagement.retentionRate.toFixed(1)}%`}</dd>
          <dt>Avg Visits/Customer</dt>
          <dd>{o.engagement.avgVisits.toFixed(1)}</dd>
          <dt>Average Transaction Value</dt>
          <dd>{formatMoney(o.engagement.avgTransactionValue, currency)}</dd>
        </dl>
      </section>
    </div>
  );
}

export function LoyaltyTab() {
  const { currency } = useStore();
  const tiers = useLoyaltyTiers();
  const rewards = useLoyaltyRewards(currencySymbol(currency));
  const shownRewards = rewards.data?.shown ?? [];
  return (
    <div className="customers-loyalty">
      <section aria-labelledby="tiers-title">
        <h3 id="tiers-title">Loyalty Tiers Configuration</h3>
        <p className="muted">Manage customer rewards and point multipliers</p>
        <div className="tier-cards">
          {(tiers.data?.shown ?? []).map((t) => (
            <article key={t.id ?? t.name} className="tier-card" aria-label={t.name}>
              <h4>
                <span className="segment-swatch" style={{ background: colourOf(t.color) }} aria-hidden="true" /> {t.name}
              </h4>
              <p>{`${t.points_multiplier}x Points`}</p>
              <p>{`Min. spend: ${formatMoney(t.min_spend, currency)}`}</p>
              <ul className="benefits">
                {t.benefits.map((b) => (
                  <li key={b}>
                    <span aria-hidden="true">✓ </span>
                    {b}
                  </li>
                ))}
              </ul>
            </article>
          ))}
        </div>
      </section>
      <section aria-labelledby="rewards-title">
        <h3 id="rewards-title">Points Redemption Options</h3>
        <p className="muted">Available rewards and redemption rates</p>
        {rewards.isSuccess && shownRewards.length === 0 ? (
          <p>No redemption options configured yet.</p>
        ) : (
          <ul className="reward-list">
            {shownRewards.map((r) => (
              <li key={r.id ?? r.label}>
                <span className="reward-icon" aria-hidden="true">
                  {REWARD_ICONS[r.icon_key] ?? REWARD_ICONS.tag}
                </span>
                <strong>{r.label}</strong> <span>{`${r.points_cost} points`}</span>
                <p className="muted">{r.description}</p>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

const REWARD_ICONS: Record<string, string> = { tag: '🏷', truck: '🚚', gift: '🎁', star: '★', percent: '%' };

export function ActivityTab({ customer, onClearCustomer }: { customer: CustomerRow | null; onClearCustomer: () => void }) {
  const { currency } = useStore();
  const { user } = useAuth();
  const [typed, setTyped] = useState('');
  const term = useDebounced(typed, 200);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const history = useCustomerTransactions({ customerId: customer?.id ?? null, term, from, to });
  const rows = history.data?.transactions ?? [];
  const recent = !customer && term.trim() === '' && !from && !to;
  return (
    <section aria-label="Activity" className="history">
      <div className="toolbar">
        <input
          type="search"
          aria-label="Search by customer or transaction ID"
          placeholder="Search by customer or transaction ID"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        <label>
          From <input type="date" value={from} max={to || undefined} onChange={(e) => setFrom(e.target.value)} />
        </label>
        <label>
          To <input type="date" value={to} min={from || undefined} onChange={(e) => setTo(e.target.value)} />
        </label>
        {from || to ? (
          <button
            type="button"
            className="btn"
            onClick={() => {
              setFrom('');
              setTo('');
            }}
          >
            Clear date range
          </button>
        ) : null}
      </div>
      {customer ? (
        <p>
          {`Showing history for ${customer.name}`}{' '}
          <button type="button" className="btn" onClick={onClearCustomer}>
            Clear
          </button>
        </p>
      ) : null}
      {recent ? (
        <p className="muted">
          {'Showing last ' + String(RECENT_ACTIVITY_DAYS) + ' days. Search, select a date range, or select a customer to look further back.'}
        </p>
      ) : null}
      {history.isLoading ? (
        <p>Loading activity...</p>
      ) : rows.length === 0 ? (
        <div className="empty-state">
          <p>No transactions found</p>
          {user?.role !== 'auditor' ? (
            <Link className="btn" to="/pos">
              Go to POS
            </Link>
          ) : null}
        </div>
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              {['Txn ID', 'Customer', 'Amount', 'Points', 'Date', 'Items'].map((h) => (
                <th key={h} scope="col">
                  {h}
                </th>
              ))}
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
