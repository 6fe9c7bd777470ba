// The cash part of the payment dialog: the amount field, the change or the
// shortfall the core worked out, and the quick amounts it offers.
import { useId } from 'react';
import { FieldErrorText, fieldErrorProps } from '../../shared/forms/fieldErrors';
import type { PaymentCheck } from './api/checkout';
import { amountText } from './usePaymentForm';

export interface CashSectionProps {
  amount: string;
  onAmount(text: string): void;
  total: number;
  quickOptions: number[];
  check: PaymentCheck | undefined;
  money(value: number): string;
  error?: string | undefined;
}

export function CashSection({ amount, onAmount, total, quickOptions, check, money, error }: CashSectionProps) {
  const inputId = useId();
  const errorId = useId();
  const quickId = useId();
  const shortfall = check?.cashShortfall ?? 0;
  return (
    <div className="payment-cash">
      <div className="form-field">
        <label className="form-field-label" htmlFor={inputId}>
          Amount Paid (Cash)
        </label>
        <input
          id={inputId}
          type="text"
          inputMode="decimal"
          autoComplete="off"
          value={amount}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => onAmount(e.target.value)}
          {...fieldErrorProps(errorId, error)}
        />
        <FieldErrorText id={errorId} message={error} />
      </div>
      {check !== undefined && shortfall > 0 && (
        <p className="payment-short">
          <span>{money(shortfall)} short</span>{' '}
          <button type="button" className="btn btn-ghost" onClick={() => onAmount(amountText(total))}>
            Pay Exact ({money(total)})
          </button>
        </p>
      )}
      {check !== undefined && shortfall <= 0 && amount.trim() !== '' && check.amountPaid > 0 && (
        <p className="payment-change">
          Change: <strong>{money(check.changeDue)}</strong>
        </p>
      )}
      {quickOptions.length > 0 && (
        <div className="payment-quick" role="group" aria-labelledby={quickId}>
          <span id={quickId}>Quick:</span>
          {quickOptions.map((value) => (
            <button
              key={value}
              type="button"
              className="btn"
              aria-pressed={amount.trim() !== '' && Number(amount) === value}
              onClick={() => onAmount(amountText(value))}
            >
              {value === total ? `Exact (${money(total)})` : money(value)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
