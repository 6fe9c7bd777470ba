// The cart panel: the lines, the customer, the reseller switch, the summary
// and the actions, drawn from the cart the core answered. Every edit is a
// command; the figures shown are the core's.
import { useEffect, useId, useRef, useState } from 'react';
import { useHasPermission } from '../../shared/session/authContext';
import { formatMoney } from '../../shared/format';
import type { CartLine, CartView, Customer } from './saleApi';
import { AmountField } from './AmountField';
import { DiscountRow } from './DiscountRow';
import { QuotePreviewDialog } from '../receipts/QuotePreviewDialog';

export interface CartPanelProps {
  view: CartView;
  currency: string;
  customer: Customer | null;
  heldCount: number;
  /** The last answer offered to put a removed line back. */
  undoOffered: boolean;
  /** Sends a cart command; resolves to whether the core took it. */
  send(command: string, args?: Record<string, unknown>): Promise<boolean>;
  onPickCustomer(): void;
  onClearCustomer(): void;
  onViewHeld(): void;
  onHold(): void;
  onClear(): void;
  onCharge(): void;
  /** Set when "Charge" was refused for want of a reseller choice: the choice is shown and flashed. */
  flashResellerChoice: boolean;
}

export function initialsOf(customer: Customer | null): string {
  if (customer === null) return 'WI';
  const letters = `${customer.first_name.trim().charAt(0)}${customer.last_name.trim().charAt(0)}`.toUpperCase();
  return letters === '' ? 'C' : letters;
}

export const customerName = (customer: Customer) => `${customer.first_name} ${customer.last_name}`.trim();

const RAISED_MS = 1200;

// A line whose quantity rose is marked for a moment and brought into view,
// so a scan that lands on an existing line is seen to have counted.
function useRaised(quantity: number) {
  const ref = useRef<HTMLLIElement>(null);
  const previous = useRef(quantity);
  const [raised, setRaised] = useState(false);
  useEffect(() => {
    const rose = quantity > previous.current;
    previous.current = quantity;
    if (!rose) return undefined;
    setRaised(true);
    ref.current?.scrollIntoView?.({ block: 'nearest' });
    const timer = setTimeout(() => setRaised(false), RAISED_MS);
    return () => clearTimeout(timer);
  }, [quantity]);
  return { ref, raised };
}

function Line({ line, view, currency, send }: { line: CartLine; view: CartView; currency: string; send: CartPanelProps['send'] }) {
  const canOverride = useHasPermission('override_price');
  const service = line.item_type === 'service';
  const { ref, raised } = useRaised(line.quantity);
  return (
    <li ref={ref} className={`sale-line${line.available ? '' : ' is-unavailable'}${raised ? ' is-raised' : ''}`}>
      <div className="sale-line-head">
        <span className="sale-line-name" title={line.display_name}>
          {line.display_name}
        </span>
        {service && <span className="badge">Service</span>}
        {line.is_spot_sourced === true && <span className="badge">Spot Sourced</span>}
        <span className="sale-line-subtotal">{formatMoney(line.subtotal, currency)}</span>
      </div>
      <div className="sale-line-controls">
        {view.isResellerSale && canOverride ? (
          <span className="sale-line-price">
            <AmountField
              className="sale-price-input"
              inputMode="decimal"
              label="Override unit price"
              value={line.unit_price}
              onCommit={(price) => send('pos.updateUnitPrice', { lineId: line.id, price })}
            />
            <span> each (list {formatMoney(line.original_unit_price, currency)})</span>
          </span>
        ) : (
          <span className="sale-line-price">{formatMoney(line.unit_price, currency)} each</span>
        )}
        <span className="sale-stepper">
          <button
            type="button"
            className="btn btn-icon"
            aria-label="Decrease quantity"
            onClick={() => send('pos.updateQuantity', { lineId: line.id, quantity: line.quantity - 1 })}
          >
            −
          </button>
          <AmountField
            className="sale-qty-input"
            inputMode="numeric"
            label={`Quantity of ${line.display_name}`}
            value={line.quantity}
            onCommit={(quantity) => send('pos.updateQuantity', { lineId: line.id, quantity })}
          />
          <button
            type="button"
            className="btn btn-icon"
            aria-label="Increase quantity"
            onClick={() => send('pos.updateQuantity', { lineId: line.id, quantity: line.quantity + 1 })}
          >
            +
          </button>
        </span>
        <button
          type="button"
          className="btn btn-icon btn-danger-text"
          aria-label={`Remove ${line.display_name} from cart`}
          onClick={() => send('pos.removeFromCart', { lineId: line.id })}
        >
          ×
        </button>
      </div>
      {!line.available && <p className="sale-line-hint">No longer in the catalog</p>}
      {line.available && line.short_by > 0 && (
        <p className="sale-line-hint">{(line.stock ?? 0) <= 0 ? 'Out of stock' : `${line.short_by} short`}</p>
      )}
    </li>
  );
}

function ResellerSwitch({ view, send, flash }: { view: CartView; send: CartPanelProps['send']; flash: boolean }) {
  const groupId = useId();
  if (!view.offers.resellerSale && !view.isResellerSale) return null;
  return (
    <div className="sale-reseller">
      <label className="sale-switch">
        <input
          type="checkbox"
          role="switch"
          checked={view.isResellerSale}
          onChange={(event) => send('pos.setIsResellerSale', { value: event.target.checked })}
        />
        <span>Reseller sale</span>
      </label>
      {view.isResellerSale && (
        <fieldset id={groupId} className={`sale-reseller-choice${flash ? ' is-flashing' : ''}`}>
          <legend className="sr-only">Who is this reseller sale for?</legend>
          {(
            [
              ['reseller', 'For a Reseller Agent'],
              ['store', 'Store Markup'],
            ] as const
          ).map(([type, label]) => (
            <label key={type} className="radio-row">
              <input
                type="radio"
                name={groupId}
                checked={view.markupType === type}
                onChange={() => send('pos.setMarkupType', { type })}
              />
              <span>{label}</span>
            </label>
          ))}
        </fieldset>
      )}
    </div>
  );
}

export function CartPanel(props: CartPanelProps) {
  const { view, currency, customer, heldCount, send } = props;
  const canHold = useHasPermission('hold_sales');
  const empty = view.cart.length === 0;
  const showSubtotal = view.tax > 0 || view.discountAmount > 0;
  const showVat = view.vatPercentage > 0 || view.tax > 0;
  const [quoting, setQuoting] = useState(false);
  return (
    <section className="sale-cart" aria-labelledby="sale-cart-title">
      <div className="sale-cart-head">
        <h2 id="sale-cart-title">Current sale</h2>
        <span className="sale-cart-count">{view.cart.length} items</span>
      </div>

      <div className="sale-customer">
        <span className="sale-avatar" aria-hidden="true">
          {initialsOf(customer)}
        </span>
        <button type="button" className="sale-customer-button" onClick={props.onPickCustomer} aria-haspopup="dialog">
          <span className="sale-customer-name">{customer ? customerName(customer) : 'Walk-in customer'}</span>
          {customer && customer.phone !== '' && <span className="sale-customer-phone">{customer.phone}</span>}
        </button>
        {customer && (
          <button type="button" className="btn btn-icon" aria-label="Clear customer" onClick={props.onClearCustomer}>
            ×
          </button>
        )}
      </div>

      <ResellerSwitch view={view} send={send} flash={props.flashResellerChoice} />

      {empty ? (
        <div className="sale-cart-empty">
          <p className="sale-empty-title">Cart is empty</p>
          <p>Tap products to add them to the cart</p>
        </div>
      ) : (
        <ul className="sale-lines" aria-label="Cart lines">
          {view.cart.map((line) => (
            <Line key={line.id} line={line} view={view} currency={currency} send={send} />
          ))}
        </ul>
      )}
      {props.undoOffered && (
        <button type="button" className="btn btn-link" onClick={() => send('pos.undoRemoveFromCart')}>
          Undo
        </button>
      )}

      {heldCount > 0 && (
        <p className="sale-held-note">
          {heldCount} on hold{' '}
          <button type="button" className="btn btn-link" onClick={props.onViewHeld}>
            View
          </button>
        </p>
      )}

      <dl className="sale-summary">
        {showSubtotal && (
          <div className="sale-summary-row">
            <dt>Subtotal</dt>
            <dd>{formatMoney(view.subtotal, currency)}</dd>
          </div>
        )}
        {showVat && (
          <div className="sale-summary-row">
            <dt>VAT ({view.vatPercentage}%)</dt>
            <dd>{formatMoney(view.tax, currency)}</dd>
          </div>
        )}
        <DiscountRow view={view} currency={currency} customer={customer} send={send} />
        <div className="sale-summary-row sale-total">
          <dt>Total</dt>
          <dd>{formatMoney(view.total, currency)}</dd>
        </div>
      </dl>

      <div className="sale-actions">
        {!empty && canHold && (
          <button type="button" className="btn" onClick={props.onHold}>
            Hold Sale
          </button>
        )}
        {!empty && (
          <button type="button" className="btn" onClick={props.onClear}>
            Clear cart
          </button>
        )}
        {!empty && (
          <button type="button" className="btn" onClick={() => setQuoting(true)}>
            Preview Quote
          </button>
        )}
        <button type="button" className="btn btn-primary sale-charge" disabled={empty} onClick={props.onCharge}>
          Charge {formatMoney(view.total, currency)}
        </button>
      </div>
      {quoting && <QuotePreviewDialog onClose={() => setQuoting(false)} />}
    </section>
  );
}
