// The payment dialog: the cashier picks how the customer pays and presses
// "Process Payment" (or Enter); the core records the sale and answers the
// completed sale, which goes to `onCompleted`. The figures beside the fields
// (change, what is short, the split summary) are the core's answers to what
// is typed so far, and a refusal is the core's message, shown beside the
// field it names. One checkout attempt keeps one request id, so a repeat
// that reaches the core (a double press, a retry after a lost answer) is
// answered with the first sale instead of recording another.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { toBridgeError } from '../../lib/errors';
import { invalidateTables } from '../../lib/queryClient';
import { useBusyAction } from '../../shared/a11y/busy';
import { Dialog } from '../../shared/dialog/Dialog';
import { FieldErrorText, fieldErrorProps, useFieldErrors } from '../../shared/forms/fieldErrors';
import { formatMoney } from '../../shared/format';
import { useStore } from '../../shared/session/storeContext';
import { AccountField } from './AccountField';
import {
  SALE_TABLES,
  completeSale,
  newRequestId,
  paymentOptionsKey,
  setDefaultPaymentAccount,
  usePaymentCheck,
  usePaymentOptions,
  validatePayment,
  type CompletedSale,
  type PaymentMethod,
  type PaymentSplit,
  type SplitMethod,
} from './api/checkout';
import { cartKey, useCart } from '../sale/saleApi';
import { CashSection } from './CashSection';
import { SplitSection } from './SplitSection';
import { isAccountMethod, usePaymentForm } from './usePaymentForm';
import './checkout.css';

const METHOD_LABEL: Record<PaymentMethod, string> = { cash: 'Cash', card: 'Card', transfer: 'Transfer', credit: 'Credit', mixed: 'Mixed' };
// Refusals shown beside an input of their own; any other is shown above the footer.
const FIELD_INPUTS = ['amountTendered', 'accountId', 'notes', 'splits'];

export interface PaymentDialogProps {
  open: boolean;
  onClose(): void;
  onCompleted(result: CompletedSale): void;
  /** The method the dialog opens on (F2 cash, F3 card, F4 credit, F5 mixed). */
  initialMethod?: PaymentMethod;
  /** The customer picked on the sale screen, for credit. */
  customerId?: string | null;
}

export function PaymentDialog({ open, onClose, onCompleted, initialMethod = 'cash', customerId = null }: PaymentDialogProps) {
  const titleId = useId();
  const descriptionId = useId();
  const noteId = useId();
  const noteErrorId = useId();
  const queryClient = useQueryClient();
  const { currency } = useStore();
  const money = (value: number) => formatMoney(value, currency);

  const cart = useCart();
  const options = usePaymentOptions(open);
  const total = cart.data?.total;
  const form = usePaymentForm(open, total, initialMethod, cart.data?.cart.length);
  const check = usePaymentCheck({ ...form.input, customerId }, open && total !== undefined).data;
  const errors = useFieldErrors();
  const [refusal, setRefusal] = useState<string | null>(null);
  const requestId = useRef('');
  const titleRef = useRef<HTMLHeadingElement>(null);
  const focused = useRef(false);

  useEffect(() => {
    if (!open) return;
    requestId.current = newRequestId();
    focused.current = false;
    // The total charged is the cart as the core holds it now, not as last drawn.
    void cart.refetch();
    setRefusal(null);
    errors.clear();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // A method the store does not offer gives way to the first it does.
  const methods = options.data?.enabledMethods;
  useEffect(() => {
    if (methods !== undefined && methods.length > 0 && !methods.includes(form.method)) form.chooseMethod(methods[0]!, options.data);
    else if (methods !== undefined && isAccountMethod(form.method) && form.accountId === null) form.chooseMethod(form.method, options.data);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [methods, form.method]);

  // The fields arrive after the dialog opens; the cashier's first key goes to
  // the first of them (the cash amount), so Enter pays at once.
  // Waiting for the filled amount lets the focus select it for typing over.
  const loaded = options.data !== undefined && total !== undefined && (form.method !== 'cash' || total <= 0 || form.amount !== '');
  useEffect(() => {
    if (!open || !loaded || focused.current) return;
    focused.current = true;
    const active = document.activeElement;
    const panel = titleRef.current?.closest('.payment-dialog');
    if (panel && (active === null || active === document.body || active === panel || panel.querySelector('.dialog-actions')?.contains(active)))
      panel.querySelector<HTMLElement>('input:not([type="checkbox"]), select, textarea')?.focus();
  }, [open, loaded]);

  function forgetRefusal(field?: string) {
    setRefusal(null);
    errors.clear(field);
  }

  // Whether the core lets credit be chosen now; its refusal is shown instead.
  async function creditAllowed(splits?: PaymentSplit[]): Promise<boolean> {
    const answer = await validatePayment({ paymentMethod: splits ? 'mixed' : 'credit', splits, customerId, notes: form.notes });
    const customerRefused = answer.error !== null && answer.error.field === 'customerId';
    if (customerRefused) setRefusal(answer.error!.message);
    return !customerRefused;
  }

  // A press whose question to the core fails shows the core's message and changes nothing.
  const asking = (press: () => Promise<void>) => () =>
    void press().catch((reason: unknown) => setRefusal(toBridgeError(reason).message));

  const chooseMethod = (method: PaymentMethod) =>
    asking(async () => {
      forgetRefusal();
      if (method === 'credit' && !(await creditAllowed())) return;
      form.chooseMethod(method, options.data);
    })();

  const addSplit = (method: SplitMethod) =>
    asking(async () => {
      forgetRefusal('splits');
      const splits = form.input.splits ?? [];
      if (method === 'credit' && !(await creditAllowed([...splits, { method: 'credit', amount: 0 }]))) return;
      // The new split takes what is still unpaid, as the core counts it.
      const answer = await validatePayment({ paymentMethod: 'mixed', splits, customerId });
      form.addSplit(method, answer.split.shortageAmount, options.data);
    })();

  async function toggleDefault(method: 'card' | 'transfer', accountId: string, on: boolean) {
    try {
      const { defaultAccounts } = await setDefaultPaymentAccount(method, on ? accountId : null);
      queryClient.setQueryData(paymentOptionsKey(), (old: typeof options.data) => (old ? { ...old, defaultAccounts } : old));
    } catch (reason) {
      setRefusal(toBridgeError(reason).message);
    }
  }

  const pay = useBusyAction(async () => {
    forgetRefusal();
    try {
      const result = await completeSale(requestId.current, { ...form.input, customerId });
      queryClient.setQueryData(cartKey, result.cart);
      void invalidateTables(queryClient, SALE_TABLES);
      onCompleted(result);
    } catch (reason) {
      const error = toBridgeError(reason);
      if (error.field !== undefined && FIELD_INPUTS.includes(error.field)) errors.take(error);
      else setRefusal(error.message);
      // A refused reward was taken off the cart by the core; the total may have moved.
      void queryClient.invalidateQueries({ queryKey: cartKey });
    }
  });

  function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    void pay.run();
  }

  const data = options.data;
  const shownTotal = total ?? data?.total;
  const noteError = errors.errorFor('notes');
  return (
    <Dialog
      open={open}
      as="form"
      noValidate
      onSubmit={submit}
      labelledBy={titleId}
      describedBy={descriptionId}
      className="payment-dialog"
      onClose={onClose}
      dismissible={!pay.busy}
    >
      <h2 id={titleId} className="dialog-title" ref={titleRef}>
        Payment
      </h2>
      <p id={descriptionId} className="dialog-description">
        Total amount: {shownTotal === undefined ? '…' : money(shownTotal)}
      </p>
      {data !== undefined && shownTotal !== undefined && (
        <>
          <div className="payment-methods" role="group" aria-label="Payment Method">
            <span className="form-field-label">Payment Method</span>
            {data.enabledMethods.map((method) => (
              <button key={method} type="button" className="btn" aria-pressed={form.method === method} onClick={() => chooseMethod(method)}>
                {METHOD_LABEL[method]}
              </button>
            ))}
          </div>

          {form.method === 'cash' && (
            <CashSection
              amount={form.amount}
              onAmount={(text) => {
                forgetRefusal('amountTendered');
                form.setAmount(text);
              }}
              total={shownTotal}
              quickOptions={data.quickCashOptions}
              check={check}
              money={money}
              error={errors.errorFor('amountTendered')}
            />
          )}

          {isAccountMethod(form.method) && data.accounts[form.method].length > 0 && (
            <AccountField
              method={form.method}
              accounts={data.accounts[form.method]}
              required={data.requirePaymentAccount}
              value={form.accountId}
              onChange={(id) => {
                forgetRefusal('accountId');
                form.setAccountId(id);
              }}
              isDefault={form.accountId !== null && data.defaultAccounts[form.method] === form.accountId}
              onDefaultChange={(on) => void toggleDefault(form.method as 'card' | 'transfer', form.accountId!, on)}
              error={errors.errorFor('accountId')}
            />
          )}

          {form.method === 'mixed' && (
            <SplitSection
              rows={form.splits}
              accounts={data.accounts}
              requireAccount={data.requirePaymentAccount}
              hasCustomer={customerId !== null}
              check={check}
              money={money}
              onAdd={(method) => addSplit(method)}
              onChange={(key, change) => {
                forgetRefusal('splits');
                form.changeSplit(key, change, data);
              }}
              onRemove={(key) => {
                forgetRefusal('splits');
                form.removeSplit(key);
              }}
              onCoverRemaining={(shortage) => form.topUpLastSplit(shortage)}
              error={errors.errorFor('splits')}
            />
          )}

          <div className="form-field">
            <label className="form-field-label" htmlFor={noteId}>
              Sale Note{data.requireSaleNotes ? ' *' : ''}
            </label>
            <textarea
              id={noteId}
              rows={2}
              placeholder="Add a note for this sale..."
              value={form.notes}
              onChange={(e) => {
                forgetRefusal('notes');
                form.setNotes(e.target.value);
              }}
              {...fieldErrorProps(noteErrorId, noteError)}
            />
            <FieldErrorText id={noteErrorId} message={noteError} />
          </div>
        </>
      )}

      {refusal !== null && (
        <p className="payment-refusal" role="alert">
          {refusal}
        </p>
      )}

      <div className="dialog-actions">
        <button type="button" className="btn" {...pay.busyProps} onClick={() => !pay.busy && onClose()}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" {...pay.busyProps}>
          {pay.busy ? 'Processing...' : 'Process Payment'}
        </button>
      </div>
    </Dialog>
  );
}
