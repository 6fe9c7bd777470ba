// The left side of the sale screen: the products tab (category chips, the
// suggestions for the cart, the recently sold and all products with their
// group badges) and the services tab. A card press adds one unit through the
// screen's add action.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { Link } from 'react-router-dom';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';
import { formatMoney } from '../../shared/format';
import { useProductSearch, type SaleProduct } from '../../shared/productSearch/productSearchApi';
import { useHasPermission } from '../../shared/session/authContext';
import { RecentSales } from '../recent/RecentSales';
import { SearchField } from './parts';
import { useCategories, useProductGroups, useSuggestions, type CartView } from './saleApi';

const GROUP_BADGE: Record<string, string> = { suggestion: 'Suggested', recent: 'Recent', common: 'Popular' };

interface Service {
  id: string;
  name: string;
  category: string;
  code: string;
  price: number;
}

function ProductCard({
  product,
  inCart,
  badge,
  currency,
  dimOut,
  onAdd,
}: {
  product: SaleProduct;
  inCart: number;
  badge?: string | undefined;
  currency: string;
  /** Out-of-stock cards are dimmed where the store does not sell beyond stock. */
  dimOut: boolean;
  onAdd(product: SaleProduct): void;
}) {
  const name = product.display_name ?? product.name;
  const detail = [product.generic_name, product.strength].filter((t) => t !== '').join(' • ');
  const out = product.stock_level === 'out';
  return (
    <li>
      <button type="button" className={`sale-card${out && dimOut ? ' is-out' : ''}`} onClick={() => onAdd(product)}>
        <span className="sale-card-name" title={name}>
          {name}
        </span>
        {detail !== '' && <span className="sale-card-detail">{detail}</span>}
        <span className="sale-card-price">{formatMoney(product.unit_price, currency)}</span>
        {product.stock_label != null && <span className={`badge sale-stock is-${product.stock_level ?? 'in'}`}>{product.stock_label}</span>}
        {badge && <span className="badge">{badge}</span>}
        {inCart > 0 && (
          <span className="sale-card-count">
            {inCart}
            <span className="sr-only"> in cart</span>
          </span>
        )}
      </button>
    </li>
  );
}

function Chips({ options, value, onChange, label }: { options: Array<[string | null, string]>; value: string | null; onChange(v: string | null): void; label: string }) {
  return (
    <div className="sale-chips" role="group" aria-label={label}>
      {options.map(([id, name]) => (
        <button key={id ?? 'all'} type="button" className="chip" aria-pressed={value === id} onClick={() => onChange(id)}>
          {name}
        </button>
      ))}
    </div>
  );
}

function ProductsTab({ view, currency, onAdd }: { view: CartView; currency: string; onAdd(product: SaleProduct): void }) {
  const [categoryId, setCategoryId] = useState<string | null>(null);
  const categories = useCategories();
  const page = useProductSearch({ term: '', categoryId, offset: 0, limit: 60 });
  const cartIds = view.cart.map((line) => line.product_id ?? line.id);
  const suggestions = useSuggestions(cartIds);
  const products = page.data?.results ?? [];
  const groups = useProductGroups(cartIds, products.map((p) => p.id));
  const inCart = (id: string) => view.cart.filter((line) => (line.product_id ?? line.id) === id).reduce((n, line) => n + line.quantity, 0);
  const groupOf = (id: string) => groups.data?.groups[id] ?? 'standard';
  const dimOut = !view.offers.saleWithoutStock;
  const recent = products.filter((p) => groupOf(p.id) === 'recent');
  // Suggested and recent products have their own strips; common ones lead the rest.
  const rest = [...products.filter((p) => groupOf(p.id) === 'common'), ...products.filter((p) => groupOf(p.id) === 'standard')];
  const chipOptions: Array<[string | null, string]> = [
    [null, 'All'],
    ...[...(categories.data ?? [])]
      .sort((a, b) => (a.display_name ?? a.name).localeCompare(b.display_name ?? b.name))
      .map((c): [string, string] => [c.id, c.display_name ?? c.name]),
  ];
  const card = (p: SaleProduct) => (
    <ProductCard key={p.id} product={p} inCart={inCart(p.id)} badge={GROUP_BADGE[groupOf(p.id)]} currency={currency} dimOut={dimOut} onAdd={onAdd} />
  );
  return (
    <div className="sale-products">
      <Chips label="Categories" options={chipOptions} value={categoryId} onChange={setCategoryId} />
      <section aria-labelledby="sale-suggested">
        <h3 id="sale-suggested">Goes well with cart</h3>
        {(suggestions.data ?? []).length === 0 ? (
          <p className="sale-muted">Add items to cart to see smart suggestions</p>
        ) : (
          <ul className="sale-strip">
            {(suggestions.data ?? []).map((p) => (
              <ProductCard key={p.id} product={p} inCart={inCart(p.id)} badge="Suggested" currency={currency} dimOut={dimOut} onAdd={onAdd} />
            ))}
          </ul>
        )}
      </section>
      {recent.length > 0 && (
        <section aria-labelledby="sale-recent">
          <h3 id="sale-recent">Recently sold</h3>
          <ul className="sale-strip">{recent.map(card)}</ul>
        </section>
      )}
      <section aria-labelledby="sale-all">
        <h3 id="sale-all">All products</h3>
        {page.isError ? (
          <div className="sale-empty">
            <p className="sale-empty-title">Couldn't load products on this device</p>
            <p>The catalog couldn't be read from this device's local database. Nothing is lost — try again.</p>
            <button type="button" className="btn" onClick={() => void page.refetch()}>
              Retry
            </button>
          </div>
        ) : page.isPending ? (
          <p role="status">Loading products...</p>
        ) : products.length === 0 ? (
          <div className="sale-empty">
            <p className="sale-empty-title">No products found</p>
            <p>Try a different search term or add products to stock batch.</p>
          </div>
        ) : (
          <ul className="sale-grid">{rest.filter((p) => groupOf(p.id) !== 'suggestion').map(card)}</ul>
        )}
      </section>
    </div>
  );
}

function ServicesTab({ currency, onAdd }: { currency: string; onAdd(service: Service): void }) {
  const canManage = useHasPermission(['manage_staff', 'manage_products']);
  const [term, setTerm] = useState('');
  const [category, setCategory] = useState<string | null>(null);
  const all = useQuery({
    queryKey: tableQueryKey('pos.getServices', ['services'], {}),
    queryFn: () => invoke<{ results: Service[] }>('pos.getServices').then((a) => a.results),
  });
  const shown = useQuery({
    queryKey: tableQueryKey('pos.getServices', ['services'], { term, category }),
    queryFn: () => invoke<{ results: Service[] }>('pos.getServices', { term, category: category ?? '' }).then((a) => a.results),
  });
  if (all.isPending) return <p role="status">Loading services catalog...</p>;
  const services = all.data ?? [];
  if (services.length === 0) {
    return (
      <div className="sale-empty">
        <p className="sale-empty-title">No services configured</p>
        {canManage ? (
          <>
            <p>Configure walk-in spa, styling, clinic, or repair services in the Inventory catalog to sell them here.</p>
            <Link className="btn" to="/inventory/services">
              Manage Services in Inventory
            </Link>
          </>
        ) : (
          <p>No services configured for this store yet. Contact a store manager to configure services.</p>
        )}
      </div>
    );
  }
  const categories = [...new Set(services.map((s) => s.category).filter((c) => c !== ''))].sort();
  const rows = shown.data ?? [];
  return (
    <div className="sale-services">
      <SearchField label="Search services" placeholder="Search services (e.g. massage, styling)..." value={term} onChange={setTerm} />
      <Chips label="Service categories" options={[[null, 'All'], ...categories.map((c): [string, string] => [c, c])]} value={category} onChange={setCategory} />
      {rows.length === 0 && !shown.isPending ? (
        <div className="sale-empty">
          <p className="sale-empty-title">No services found</p>
          <p>No services matched your search or category filter.</p>
          <button
            type="button"
            className="btn"
            onClick={() => {
              setTerm('');
              setCategory(null);
            }}
          >
            Clear filters
          </button>
        </div>
      ) : (
        <ul className="sale-grid">
          {rows.map((service) => (
            <li key={service.id}>
              <button type="button" className="sale-card" onClick={() => onAdd(service)}>
                <span className="badge">Service</span>
                <span className="sale-card-name">{service.name}</span>
                <span className="sale-card-detail">
                  {service.category || 'General Service'}
                  {service.code !== '' ? ` • ${service.code}` : ''}
                </span>
                <span className="sale-card-price">{formatMoney(service.price, currency)}</span>
                <span className="sale-muted">Non-stock</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export type SaleTab = 'products' | 'services' | 'history';

export function CatalogTabs({
  tab,
  onTab,
  view,
  canSell,
  currency,
  onAddProduct,
  onAddService,
}: {
  tab: SaleTab;
  onTab(tab: SaleTab): void;
  view: CartView;
  canSell: boolean;
  currency: string;
  onAddProduct(product: SaleProduct): void;
  onAddService(serviceId: string): void;
}) {
  const canSeeHistory = useHasPermission('view_sales_history');
  const tabs: Array<[SaleTab, string]> = [
    ['products', 'Products'],
    ['services', 'Services'],
    ...(canSeeHistory ? ([['history', 'Recent Sales']] as Array<[SaleTab, string]>) : []),
  ];
  return (
    <section className="sale-catalog" aria-label="Catalog">
      <div role="tablist" aria-label="Sale tabs" className="sale-tabs">
        {tabs.map(([id, label], index) => (
          <button
            key={id}
            id={`sale-tab-${id}`}
            role="tab"
            type="button"
            aria-selected={tab === id}
            aria-controls={`sale-panel-${id}`}
            tabIndex={tab === id ? 0 : -1}
            onClick={() => onTab(id)}
            onKeyDown={(event) => {
              if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
              const next = tabs[(index + (event.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length]![0];
              onTab(next);
              document.getElementById(`sale-tab-${next}`)?.focus();
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`sale-panel-${tab}`} aria-labelledby={`sale-tab-${tab}`} className="sale-tabpanel">
        {tab === 'products' && <ProductsTab view={view} currency={currency} onAdd={onAddProduct} />}
        {tab === 'services' && <ServicesTab currency={currency} onAdd={(service) => onAddService(service.id)} />}
        {tab === 'history' && <RecentSales onGoToPos={() => onTab('products')} canSell={canSell} />}
      </div>
    </section>
  );
}
