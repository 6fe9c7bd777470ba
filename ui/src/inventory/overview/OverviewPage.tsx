// The Inventory overview (/inventory and /inventory/overview): the figure
// cards, "Needs attention" and "Fast movers", with the figures and row texts
// the core computed.
import { Link } from 'react-router-dom';
import { useStore } from '../../shared/session/storeContext';
import { useInventoryOverview, type AttentionRow } from '../api/inventory';
import { InventoryTabs } from '../common/InventoryTabs';
import { StateCard } from '../common/StateCard';
import { formatMoney } from '../common/format';
import { localDay } from '../../shared/format';

function percent(value: number): string {
  return `${value > 0 ? '+' : value < 0 ? '−' : '±'}${Math.abs(value).toFixed(1)}%`;
}

function attentionAction(row: AttentionRow): { label: string; to: string } {
  const label = typeof row.action === 'string' ? row.action : row.action.label;
  const given = typeof row.action === 'string' ? undefined : row.action.to;
  if (given) return { label, to: given };
  return row.kind === 'batch'
    ? { label, to: `/inventory/catalog?productId=${encodeURIComponent(row.productId)}` }
    : { label, to: '/procurement/new' };
}

export function OverviewPage() {
  const overview = useInventoryOverview(localDay(new Date()));
  const { currency } = useStore();
  const data = overview.data;
  return (
    <div className="inv-page">
      <InventoryTabs />
      <h1 className="inv-title">Inventory Overview</h1>
      {overview.isError ? (
        <StateCard
          title="Couldn't load the overview"
          text={(overview.error as Error).message}
          action={
            <button type="button" className="btn" onClick={() => void overview.refetch()}>
              Retry
            </button>
          }
        />
      ) : data === undefined ? (
        <p className="inv-loading" aria-busy="true">
          Loading…
        </p>
      ) : (
        <>
          <ul className="inv-cards" aria-label="Stock figures">
            {data.cards.mySalesToday ? (
              <Card
                title={data.cards.mySalesToday.title}
                value={formatMoney(data.cards.mySalesToday.value, currency)}
                hint={data.cards.mySalesToday.hint}
              />
            ) : (
              <Card title="Total stock value" value={formatMoney(data.cards.stockValue, currency)} hint={data.cards.stockValueChangeLabel} />
            )}
            <Card title="Total products" value={data.cards.totalProducts.toLocaleString('en-US')} hint={data.cards.categoriesLabel} />
            <Card
              title="Low stock"
              value={data.cards.lowStock.toLocaleString('en-US')}
              hint="At/below reorder level, incl. out of stock"
              tone={data.cards.lowStock > 0 ? 'warning' : undefined}
            />
            <Card
              title="Expiring soon"
              value={data.cards.expiringSoon.toLocaleString('en-US')}
              hint={data.cards.expiringSoonLabel}
              tone={data.cards.expiringSoon > 0 ? 'danger' : undefined}
            />
          </ul>
          <div className="inv-overview-columns">
            <section className="inv-panel" aria-labelledby="inv-attention">
              <header className="inv-panel-head">
                <h2 id="inv-attention">
                  Needs attention
                  {data.needsAttention.countLabel && <span className="inv-muted"> {data.needsAttention.countLabel}</span>}
                </h2>
                <Link to="/inventory/catalog?status=low_stock">View all</Link>
              </header>
              {data.needsAttention.rows.length === 0 ? (
                <div className="inv-empty-small">
                  <p className="inv-strong">All caught up</p>
                  <p className="inv-muted">No items need immediate attention.</p>
                </div>
              ) : (
                <ul className="inv-rows">
                  {data.needsAttention.rows.map((row) => {
                    const action = attentionAction(row);
                    return (
                      <li key={`${row.kind}:${row.id}`} className="inv-row">
                        <div>
                          <p className="inv-strong">{row.title}</p>
                          <p className="inv-muted">{row.text}</p>
                        </div>
                        <Link className="btn" to={action.to}>
                          {action.label}
                        </Link>
                      </li>
                    );
                  })}
                </ul>
              )}
            </section>
            <section className="inv-panel" aria-labelledby="inv-fast">
              <header className="inv-panel-head">
                <h2 id="inv-fast">Fast movers</h2>
                <span className="inv-muted">Last 7 days</span>
              </header>
              {data.fastMovers.rows.length === 0 ? (
                <p className="inv-muted inv-empty-small">No sales data found for the last 7 days.</p>
              ) : (
                <ol className="inv-rows">
                  {data.fastMovers.rows.map((m) => (
                    <li key={m.product_id} className="inv-row">
                      <div>
                        <p className="inv-strong">{m.display_name ?? m.product_name}</p>
                        <p className="inv-muted">
                          {m.units.toLocaleString('en-US')} sold · {formatMoney(m.revenue, currency)}
                        </p>
                      </div>
                      <span className={`inv-trend ${m.change_percent >= 0 ? 'trend-up' : 'trend-down'}`}>{percent(m.change_percent)}</span>
                    </li>
                  ))}
                </ol>
              )}
            </section>
          </div>
        </>
      )}
    </div>
  );
}

function Card({ title, value, hint, tone }: { title: string; value: string; hint: string; tone?: 'warning' | 'danger' | undefined }) {
  return (
    <li className={`inv-card${tone ? ` tone-${tone}` : ''}`}>
      <p className="inv-card-title">{title}</p>
      <p className="inv-card-value">{value}</p>
      <p className="inv-card-hint">{hint}</p>
    </li>
  );
}
