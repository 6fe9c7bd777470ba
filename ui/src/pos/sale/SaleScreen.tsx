// The sale screen on /pos: the search box and scanner, the products and
// services tabs, the cart panel, held sales and the customer picker, with
// the keys of a till. The cart is the core's: every action is a command and
// the panel draws the answer.
import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useSearchParams } from 'react-router-dom';
import { invoke } from '../../lib/bridge';
import { notify, notifyError } from '../../lib/notices';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import type { SaleProduct } from '../../shared/productSearch/productSearchApi';
import { useHasPermission } from '../../shared/session/authContext';
import { useStore } from '../../shared/session/storeContext';
import { Checkout, type CheckoutProps } from '../checkout/Checkout';
import { ProductSearchBox } from '../components/ProductSearchBox';
import { CartPanel } from './CartPanel';
import { CatalogTabs, type SaleTab } from './CatalogTabs';
import { CustomerPickerDialog } from './CustomerPickerDialog';
import { HeldTransactionsDialog } from './HeldTransactionsDialog';
import { cartKey, heldCountKey, sendCart, showCartNotices, useCart, useHeldCount, type CartView, type Customer } from './saleApi';
import { listenForSaleKeys, type PaymentMethod, type SaleShortcutActions } from './shortcuts';
import './sale.css';

export interface SaleScreenProps {
  /** The payment and completed-sale dialogs; tests stand a stub in. */
  CheckoutDialogs?: ComponentType<CheckoutProps> | undefined;
}

export const RESELLER_CHOICE_TEXT = 'Choose who this reseller sale is for: a Reseller Agent or Store Markup';
export const CREDIT_CUSTOMER_TEXT = 'Please select a customer for credit sales';
const FLASH_MS = 1500;

const EMPTY_CART: CartView = {
  cart: [],
  discount: 0,
  discountType: 'fixed',
  redeemedOption: null,
  isResellerSale: false,
  markupType: null,
  subtotal: 0,
  discountAmount: 0,
  calculatedDiscount: 0,
  tax: 0,
  total: 0,
  vatPercentage: 0,
  offers: { resellerSale: false, rewards: false, stockLevels: true, saleWithoutStock: false },
};

export function SaleScreen({ CheckoutDialogs = Checkout }: SaleScreenProps) {
  const client = useQueryClient();
  const store = useStore();
  const [params, setParams] = useSearchParams();
  const canSeeHistory = useHasPermission('view_sales_history');
  const canSell = useHasPermission('process_sales');
  const asked = params.get('tab');
  // "history" is honoured only for those who may read past sales.
  const tab: SaleTab = asked === 'services' ? 'services' : asked === 'history' && canSeeHistory ? 'history' : 'products';
  const cart = useCart();
  // Nothing half-loaded is shown or charged: until the stored cart is read the panel is empty.
  const view = cart.data ?? EMPTY_CART;
  const heldCount = useHeldCount().data ?? 0;
  // /pos?action=scan opens the camera once; the address then forgets it so a
  // reload does not open it again.
  const [startWithCamera] = useState(() => params.get('action') === 'scan');
  useEffect(() => {
    if (params.get('action') !== 'scan') return;
    const next = new URLSearchParams(params);
    next.delete('action');
    setParams(next, { replace: true });
  }, [params, setParams]);
  const [term, setTerm] = useState('');
  // The field invites typing until the cashier first types into it.
  const [typed, setTyped] = useState(false);
  const [customer, setCustomer] = useState<Customer | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [heldOpen, setHeldOpen] = useState(false);
  const [askClear, setAskClear] = useState(false);
  const [payment, setPayment] = useState<PaymentMethod | null>(null);
  const [undoOffered, setUndoOffered] = useState(false);
  const [flashReseller, setFlashReseller] = useState(false);
  const searchRef = useRef<HTMLDivElement>(null);

  const send = useCallback(
    async (command: string, args: Record<string, unknown> = {}) => {
      const answer = await sendCart(client, command, args);
      if (answer !== null) setUndoOffered((answer.notices ?? []).some((n) => n.action === 'undo'));
      return answer;
    },
    [client],
  );

  const focusSearch = useCallback(() => {
    searchRef.current?.querySelector<HTMLInputElement>('input')?.focus();
  }, []);

  // The search field takes focus when the screen opens.
  useEffect(() => focusSearch(), [focusSearch]);

  useEffect(() => {
    if (!flashReseller) return undefined;
    const timer = setTimeout(() => setFlashReseller(false), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flashReseller]);

  const addProduct = (product: SaleProduct) => {
    void send('pos.addToCart', { productId: product.id, quantity: 1 });
    setTerm('');
  };

  const openPayment = (method: PaymentMethod) => {
    if (view.cart.length === 0) return;
    if (method === 'credit' && customer === null) {
      notify({ kind: 'warning', message: CREDIT_CUSTOMER_TEXT });
      return;
    }
    if (view.isResellerSale && view.markupType === null) {
      notify({ kind: 'warning', message: RESELLER_CHOICE_TEXT });
      setFlashReseller(true);
      document.querySelector('.sale-reseller')?.scrollIntoView?.({ block: 'nearest' });
      return;
    }
    setPayment(method);
  };

  const keyActions = useRef<SaleShortcutActions | null>(null);
  keyActions.current = {
    focusSearch,
    pay: openPayment,
    clearSearch: () => {
      if (term === '') return false;
      setTerm('');
      return true;
    },
    askClearCart: () => {
      if (view.cart.length > 0) setAskClear(true);
    },
  };
  useEffect(() => listenForSaleKeys(document, () => keyActions.current!), []);

  // A second press while the first hold is on its way would only be refused.
  const holding = useRef(false);
  async function hold() {
    if (holding.current) return;
    holding.current = true;
    try {
      const answer = await invoke<CartView>('pos.holdTransaction', customer ? { customerId: customer.id } : {});
      client.setQueryData(cartKey, answer);
      showCartNotices(answer);
      setCustomer(null);
    } catch (reason) {
      notifyError(reason);
    } finally {
      holding.current = false;
      void client.invalidateQueries({ queryKey: heldCountKey });
    }
  }

  async function selectRecalledCustomer(customerId: string | null) {
    if (customerId === null) {
      setCustomer(null);
      return;
    }
    try {
      const { customers } = await invoke<{ customers: Customer[] }>('customers.searchCustomers', { limit: 200 });
      setCustomer(customers.find((c) => c.id === customerId) ?? null);
    } catch {
      setCustomer(null);
    }
  }

  const storeName = typeof store.storeProfile?.name === 'string' ? store.storeProfile.name : '';
  const dialogTakesTyping = pickerOpen || heldOpen || payment !== null;
  return (
    <div className="sale-screen">
      <header className="sale-header">
        <div className="sale-title">
          <h1>Point of sale</h1>
          {storeName !== '' && <p className="sale-store">{storeName}</p>}
        </div>
        <div className={`sale-search${typed ? '' : ' is-inviting'}`} ref={searchRef}>
          <ProductSearchBox
            onAdd={addProduct}
            term={term}
            onTermChange={(next) => {
              setTerm(next);
              if (next !== '') setTyped(true);
            }}
            placeholder="Search products or SKU"
            startWithCamera={startWithCamera}
            listenForScanner={!dialogTakesTyping}
          />
        </div>
        <button type="button" className="btn sale-held-button" onClick={() => setHeldOpen(true)} aria-haspopup="dialog">
          Held transactions
          {heldCount > 0 && (
            <span className="badge" aria-label={`${heldCount} held`}>
              {heldCount > 99 ? '99+' : heldCount}
            </span>
          )}
        </button>
      </header>
      <div className="sale-body">
        <CatalogTabs
          tab={tab}
          onTab={(next) => setParams(next === 'products' ? {} : { tab: next }, { replace: true })}
          view={view}
          canSell={canSell}
          currency={store.currency}
          onAddProduct={addProduct}
          onAddService={(serviceId) => void send('pos.addServiceToCart', { serviceId, quantity: 1 })}
        />
        <CartPanel
          view={view}
          currency={store.currency}
          customer={customer}
          heldCount={heldCount}
          undoOffered={undoOffered}
          send={(command, args) => send(command, args).then((answer) => answer !== null)}
          onPickCustomer={() => setPickerOpen(true)}
          onClearCustomer={() => setCustomer(null)}
          onViewHeld={() => setHeldOpen(true)}
          onHold={() => void hold()}
          onClear={() => setAskClear(true)}
          onCharge={() => openPayment('cash')}
          flashResellerChoice={flashReseller}
        />
      </div>
      <CustomerPickerDialog open={pickerOpen} selected={customer} onSelect={setCustomer} onClose={() => setPickerOpen(false)} />
      <HeldTransactionsDialog
        open={heldOpen}
        cartLineCount={view.cart.length}
        currency={store.currency}
        onClose={() => setHeldOpen(false)}
        onRecalled={(id) => void selectRecalledCustomer(id)}
      />
      <ConfirmDialog
        open={askClear}
        title="Clear Cart?"
        description="All items in the current cart will be removed. This cannot be undone."
        confirmLabel="Clear Cart"
        destructive
        onConfirm={() => {
          setAskClear(false);
          void send('pos.clearCart');
        }}
        onCancel={() => setAskClear(false)}
      />
      <CheckoutDialogs
        open={payment !== null}
        method={payment ?? 'cash'}
        customerId={customer?.id ?? null}
        onClose={() => setPayment(null)}
        onSaleRecorded={() => {
          setCustomer(null);
          void client.invalidateQueries({ queryKey: cartKey });
        }}
      />
    </div>
  );
}
