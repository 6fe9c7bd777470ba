// The destination account of a card or transfer payment: the accounts the
// core says may receive that method, and the device-default check box.
import { SelectField } from '../../shared/forms/fields';
import type { AccountChoice, AccountMethod } from './api/checkout';

const METHOD_WORD: Record<AccountMethod, string> = { card: 'Card', transfer: 'Transfer' };

export interface AccountFieldProps {
  method: AccountMethod;
  accounts: AccountChoice[];
  required: boolean;
  value: string | null;
  onChange(accountId: string | null): void;
  isDefault: boolean;
  onDefaultChange(on: boolean): void;
  error?: string | undefined;
}

export function AccountField({ method, accounts, required, value, onChange, isDefault, onDefaultChange, error }: AccountFieldProps) {
  return (
    <div className="payment-account">
      <SelectField
        label={`Destination Account${required ? ' *' : ''}`}
        value={value ?? ''}
        onChange={(id) => onChange(id === '' ? null : id)}
        error={error}
        options={[{ value: '', label: 'Select an account...' }, ...accounts.map((a) => ({ value: a.id, label: a.label }))]}
      />
      {value !== null && (
        <label className="payment-default-account">
          <input type="checkbox" checked={isDefault} onChange={(e) => onDefaultChange(e.target.checked)} />
          Set as default for {METHOD_WORD[method]} on this device
        </label>
      )}
    </div>
  );
}
