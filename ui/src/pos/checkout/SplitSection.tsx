// A mixed payment: one row per split, the buttons that add one for what is
// still unpaid, and the summary the core worked out (what the splits add up
// to, what is short, the change).
import type { AccountChoice, PaymentCheck, SplitMethod } from './api/checkout';
import { isAccountMethod, type SplitRow } from './usePaymentForm';

const SPLIT_METHODS: Array<[SplitMethod, string]> = [
  ['cash', 'Cash'],
  ['card', 'Card'],
  ['transfer', 'Transfer'],
  ['credit', 'Credit'],
];
const ADD_ORDER: SplitMethod[] = ['cash', 'transfer', 'card', 'credit'];
const LABEL = Object.fromEntries(SPLIT_METHODS) as Record<SplitMethod, string>;

export interface SplitSectionProps {
  rows: SplitRow[];
  accounts: Record<'card' | 'transfer', AccountChoice[]>;
  requireAccount: boolean;
  hasCustomer: boolean;
  check: PaymentCheck | undefined;
  money(value: number): string;
  onAdd(method: SplitMethod): void;
  onChange(key: number, change: Partial<Omit<SplitRow, 'key'>>): void;
  onRemove(key: number): void;
  onCoverRemaining(shortage: number): void;
  error?: string | undefined;
}

export function SplitSection({
  rows, accounts, requireAccount, hasCustomer, check, money, onAdd, onChange, onRemove, onCoverRemaining, error,
}: SplitSectionProps) {
  const split = check?.split;
  return (
    <fieldset className="payment-splits">
      <legend>Split Payment Details</legend>
      <ul className="payment-split-rows">
        {rows.map((row, index) => {
          const n = index + 1;
          const choices = isAccountMethod(row.method) ? accounts[row.method] : [];
          return (
            <li key={row.key} className="payment-split-row">
              <select aria-label={`Split ${n} method`} value={row.method} onChange={(e) => onChange(row.key, { method: e.target.value as SplitMethod })}>
                {SPLIT_METHODS.map(([value, label]) => (
                  <option key={value} value={value} disabled={value === 'credit' && !hasCustomer}>
                    {label}
                  </option>
                ))}
              </select>
              <input
                aria-label={`Split ${n} amount`}
                type="text"
                inputMode="decimal"
                autoComplete="off"
                value={row.amount}
                onFocus={(e) => e.currentTarget.select()}
                onChange={(e) => onChange(row.key, { amount: e.target.value })}
                onBlur={(e) => {
                  // Negative or unreadable input reads as 0, and the field says so.
                  const value = Number(e.target.value.trim());
                  if (!Number.isFinite(value) || value < 0 || e.target.value.trim() === '') onChange(row.key, { amount: '0' });
                }}
              />
              {choices.length > 0 && (
                <select
                  aria-label={`Split ${n} account${requireAccount ? ' *' : ''}`}
                  value={row.accountId ?? ''}
                  onChange={(e) => onChange(row.key, { accountId: e.target.value === '' ? null : e.target.value })}
                >
                  <option value="">Select Account{requireAccount ? ' *' : ''}</option>
                  {choices.map((a) => (
                    <option key={a.id} value={a.id}>
                      {a.label}
                    </option>
                  ))}
                </select>
              )}
              <button type="button" className="btn btn-ghost" aria-label="Remove payment split" onClick={() => onRemove(row.key)}>
                ×
              </button>
            </li>
          );
        })}
      </ul>
      <div className="payment-split-add">
        {ADD_ORDER.map((method) => (
          <button key={method} type="button" className="btn" onClick={() => onAdd(method)}>
            + {LABEL[method]}
          </button>
        ))}
      </div>
      {split !== undefined && (
        <div className="payment-split-summary">
          <p>
            Total Split: <strong>{money(split.totalSplitAmount)}</strong>{' '}
            {split.isFullyCovered ? <span className="payment-covered">Fully Covered</span> : <span className="payment-short">{money(split.shortageAmount)} Short</span>}
          </p>
          {split.changeDueAmount > 0 && (
            <p className="payment-change">
              Change: <strong>{money(split.changeDueAmount)}</strong>
            </p>
          )}
          {!split.isFullyCovered && rows.length > 0 && (
            <p>
              Unpaid balance:{' '}
              <button type="button" className="btn btn-ghost" onClick={() => onCoverRemaining(split.shortageAmount)}>
                Cover Remaining ({money(split.shortageAmount)})
              </button>
            </p>
          )}
        </div>
      )}
      {error !== undefined && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
    </fieldset>
  );
}
