// The form that takes a debt payment from a customer. The core settles the
// oldest unpaid sales and answers the new balance; the form only stops an
// amount it can already tell is wrong, so a slip costs no round trip.
import { useId, useState, type FormEvent } from 'react';
import { invalidateTables } from '../lib/queryClient';
import { notify } from '../lib/notices';
import { useQueryClient } from '@tanstack/react-query';
import { Dialog } from '../shared/dialog/Dialog';
import { formatMoney } from '../shared/format';
import { useStore } from '../shared/session/storeContext';
import { CUSTOMER_TABLES, recordCustomerPayment } from './api';

export interface PaymentCustomer {
  id: string;
  name: string;
  outstanding_balance: number;
}

export interface RecordPaymentModalProps {
  customer: PaymentCustomer;
  defaultAmount?: number;
  helpNote?: string;
  onClose: () => void;
  onRecorded?: (balance: number) => void;
}

export function RecordPaymentModal({ customer, defaultAmount, helpNote, onClose, onRecorded }: RecordPaymentModalProps) {
  const { currency } = useStore();
  const client = useQueryClient();
  const titleId = useId();
  const descriptionId = useId();
  const [amount, setAmount] = useState(String(defaultAmount ?? customer.outstanding_balance));
  const [method, setMethod] = useState('cash');
  const [notes, setNotes] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const balance = formatMoney(customer.outstanding_balance, currency);

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy) return;
    const value = Number(amount.trim());
    if (amount.trim() === '' || !Number.isFinite(value) || value <= 0) return;
    if (value > customer.outstanding_balance) {
      setError(`Payment cannot exceed the outstanding balance of ${balance}.`);
      return;
    }
    setError('');
    setBusy(true);
    try {
      const answer = await recordCustomerPayment({ customerId: customer.id, amount: value, method, notes });
      notify({ kind: 'success', message: 'Payment recorded successfully' });
      await invalidateTables(client, CUSTOMER_TABLES);
      onRecorded?.(answer.balance);
      onClose();
    } catch (reason) {
      console.error('Failed to record payment', reason);
      notify({ kind: 'error', message: 'Failed to record payment' });
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog as="form" labelledBy={titleId} describedBy={descriptionId} onSubmit={submit} onClose={onClose} noValidate>
      <h2 id={titleId} className="dialog-title">
        Record Payment
      </h2>
      <p id={descriptionId} className="dialog-description">
        Log a debt payment for {customer.name}. Outstanding balance: {balance}.
      </p>
      {helpNote ? <p className="form-help">{helpNote}</p> : null}
      <label className="form-field">
        <span>Amount *</span>
        <input
          type="text"
          inputMode="decimal"
          value={amount}
          onChange={(e) => setAmount(e.target.value)}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? `${titleId}-error` : undefined}
        />
      </label>
      {error ? (
        <p id={`${titleId}-error`} role="alert" className="form-error">
          {error}
        </p>
      ) : null}
      <label className="form-field">
        <span>Payment Method</span>
        <select value={method} onChange={(e) => setMethod(e.target.value)}>
          <option value="cash">Cash</option>
          <option value="card">Card</option>
          <option value="transfer">Transfer</option>
        </select>
      </label>
      <label className="form-field">
        <span>Notes (Optional)</span>
        <textarea value={notes} placeholder="Add any notes about this payment..." onChange={(e) => setNotes(e.target.value)} />
      </label>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" aria-disabled={busy || undefined}>
          {busy ? 'Recording...' : 'Record Payment'}
        </button>
      </div>
    </Dialog>
  );
}
