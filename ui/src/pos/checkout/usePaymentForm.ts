// What the cashier has chosen in the payment dialog, and how the cash field
// keeps up with the total while the dialog is open. The total and every
// figure shown beside the fields come from the core; this state only holds
// the inputs, so closing and reopening the dialog starts clean.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { AccountMethod, PaymentInput, PaymentMethod, PaymentOptions, PaymentSplit, SplitMethod } from './api/checkout';

export interface SplitRow {
  /** A key of the row for React; splits have no id of their own. */
  key: number;
  method: SplitMethod;
  amount: string;
  accountId: string | null;
}

export const isAccountMethod = (method: string): method is AccountMethod => method === 'card' || method === 'transfer';

/** A split amount as sent: negative or unreadable input counts as 0. */
export function splitAmount(text: string): number {
  const value = Number(text.trim());
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/** The amount as written back into a field. */
export const amountText = (value: number) => String(value);

// Binary addition of two amounts of cents leaves tails like 3000.3000000000002
// that the field would show; six places keep every cent and drop the tail.
const sumOf = (a: number, b: number) => Number((a + b).toFixed(6));

export function usePaymentForm(open: boolean, total: number | undefined, initialMethod: PaymentMethod, lineCount: number | undefined) {
  const [method, setMethod] = useState<PaymentMethod>(initialMethod);
  const [amount, setAmount] = useState('');
  const [accountId, setAccountId] = useState<string | null>(null);
  const [splits, setSplits] = useState<SplitRow[]>([]);
  const [notes, setNotes] = useState('');
  // The value the field was last filled with by the dialog itself: a
  // different amount is the cashier's and is left alone.
  const autoFilled = useRef<string | null>(null);
  const previousTotal = useRef<number | undefined>(undefined);
  const nextKey = useRef(1);

  function reset(to: PaymentMethod) {
    setMethod(to);
    setAmount('');
    setAccountId(null);
    setSplits([]);
    setNotes('');
    autoFilled.current = null;
    previousTotal.current = undefined;
  }

  // Each opening starts from the method the dialog was opened with.
  useEffect(() => {
    if (open) reset(initialMethod);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // An emptied cart takes the dialog back to a clean cash payment.
  useEffect(() => {
    if (open && lineCount === 0) reset('cash');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, lineCount]);

  useEffect(() => {
    if (!open || total === undefined) return;
    const before = previousTotal.current;
    previousTotal.current = total;
    const totalText = amountText(total);
    if (before !== undefined && before !== total) {
      // The total moved under an open dialog: an amount that was the old
      // total (or nothing) follows it, so the change shown stays honest.
      if (amount === '' || amount === '0' || amount === amountText(before)) {
        setAmount(total === 0 ? '' : totalText);
        autoFilled.current = total === 0 ? null : totalText;
      }
      setSplits((rows) =>
        rows.length === 1 && (splitAmount(rows[0]!.amount) === before || splitAmount(rows[0]!.amount) === 0)
          ? [{ ...rows[0]!, amount: totalText }]
          : rows,
      );
      return;
    }
    if (total <= 0) return;
    const follows =
      amount === '' || amount === '0' || amount === autoFilled.current || (autoFilled.current === null && amount === totalText);
    if (follows) {
      autoFilled.current = totalText;
      if (amount !== totalText) setAmount(totalText);
    }
  }, [open, total, amount]);

  const input: PaymentInput = useMemo(
    () => ({
      paymentMethod: method,
      notes,
      ...(method === 'cash' ? { amountTendered: amount } : {}),
      ...(isAccountMethod(method) ? { accountId } : {}),
      ...(method === 'mixed'
        ? { splits: splits.map((s): PaymentSplit => ({ method: s.method, amount: splitAmount(s.amount), ...(isAccountMethod(s.method) ? { accountId: s.accountId } : {}) })) }
        : {}),
    }),
    [method, notes, amount, accountId, splits],
  );

  return {
    method,
    amount,
    accountId,
    splits,
    notes,
    input,
    setAmount,
    setAccountId,
    setNotes,
    /** Switches method; a card or transfer payment starts on this device's default account. */
    chooseMethod(next: PaymentMethod, options: PaymentOptions | undefined) {
      setMethod(next);
      setAccountId(isAccountMethod(next) ? (options?.defaultAccounts[next] ?? null) : null);
    },
    addSplit(splitMethod: SplitMethod, value: number, options: PaymentOptions | undefined) {
      const account = isAccountMethod(splitMethod) ? (options?.defaultAccounts[splitMethod] ?? null) : null;
      setSplits((rows) => [...rows, { key: nextKey.current++, method: splitMethod, amount: amountText(value), accountId: account }]);
    },
    changeSplit(key: number, change: Partial<Omit<SplitRow, 'key'>>, options: PaymentOptions | undefined) {
      setSplits((rows) =>
        rows.map((row) => {
          if (row.key !== key) return row;
          const next = { ...row, ...change };
          if (change.method !== undefined && change.method !== row.method)
            next.accountId = isAccountMethod(change.method) ? (options?.defaultAccounts[change.method] ?? null) : null;
          return next;
        }),
      );
    },
    removeSplit(key: number) {
      setSplits((rows) => rows.filter((row) => row.key !== key));
    },
    /** Adds `value` to the last split (the shortage the core named). */
    topUpLastSplit(value: number) {
      setSplits((rows) => {
        if (rows.length === 0) return rows;
        const last = rows[rows.length - 1]!;
        return [...rows.slice(0, -1), { ...last, amount: amountText(sumOf(splitAmount(last.amount), value)) }];
      });
    },
  };
}

export type PaymentForm = ReturnType<typeof usePaymentForm>;
