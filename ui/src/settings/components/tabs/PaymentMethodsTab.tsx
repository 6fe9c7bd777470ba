// The Payment Methods tab: which methods the till accepts (each switch saved
// at once; a method switched on goes to the end of the list), whether card
// and transfer payments need a destination account, the store's payment
// accounts with this device's default per method, and the online-payment
// account connected through the cloud.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { ConfirmDialog } from '../../../shared/dialog/ConfirmDialog';
import { FieldErrorText, useFieldErrors } from '../../../shared/forms/fieldErrors';
import { useAuth, useHasPermission } from '../../../shared/session/authContext';
import { useStore } from '../../../shared/session/storeContext';
import { useSettingsOptions } from '../../api/options';
import {
  deletePaymentAccount,
  paymentAccountsKey,
  savePaymentAccount,
  usePaymentAccounts,
  type PaymentAccount,
} from '../../api/paymentAccounts';
import { storeContextKey, updatePaymentMethods } from '../../api/storeProfile';
import { Card, FormDialog, SwitchRow, TextField } from '../widgets';
import { OnlinePayments } from './OnlinePayments';

/** The list after switching `method` on (appended) or off (removed). */
export function toggledMethods(current: readonly string[], method: string, on: boolean): string[] {
  const without = current.filter((m) => m !== method);
  return on ? [...without, method] : without;
}

export function accountLine(account: PaymentAccount): string {
  return [account.type_label, account.bank_name, account.account_number].filter((p) => p !== null && p !== '').join(' \u2022 ');
}

export function PaymentMethodsTab() {
  const canManageOnline = useHasPermission('manage_online_store');
  return (
    <div className="settings-stack">
      <MethodSwitches />
      <PaymentAccounts />
      {canManageOnline && <OnlinePayments />}
    </div>
  );
}

function MethodSwitches() {
  const { settings } = useStore();
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const options = useSettingsOptions();
  const [busy, setBusy] = useState(false);
  const errors = useFieldErrors();
  const enabled = settings?.enabled_payment_methods ?? [];

  async function save(changes: Record<string, unknown>) {
    setBusy(true);
    errors.clear();
    try {
      queryClient.setQueryData(storeContextKey(user?.id ?? null), await updatePaymentMethods(changes));
    } catch (reason) {
      if (!errors.take(reason)) notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setBusy(false);
    }
  }

  return (
    <Card title="Payment Methods" description="Toggle which payment methods your cashiers can accept at checkout.">
      {(options.data?.paymentMethods ?? []).map((m) => (
        <SwitchRow
          key={m.key}
          label={m.label}
          checked={enabled.includes(m.key)}
          busy={busy}
          onChange={(on) => void save({ enabled_payment_methods: toggledMethods(enabled, m.key, on) })}
        />
      ))}
      <FieldErrorText id="payment-methods-error" message={errors.errorFor('enabled_payment_methods')} />
      <SwitchRow
        label="Require Payment Destination Account"
        description="Force cashiers to select which bank/terminal received Transfers or Card payments."
        checked={settings?.require_payment_account === 1}
        busy={busy}
        onChange={(on) => void save({ require_payment_account: on ? 1 : 0 })}
      />
    </Card>
  );
}

interface FormState {
  id?: string;
  name: string;
  account_type: string;
  bank_name: string;
  account_number: string;
  setAsDefault: boolean;
}

function PaymentAccounts() {
  const { activeStoreId } = useStore();
  const { isAdmin } = useAuth();
  const queryClient = useQueryClient();
  const options = useSettingsOptions();
  const accounts = usePaymentAccounts(activeStoreId);
  const [form, setForm] = useState<FormState | null>(null);
  const [deleting, setDeleting] = useState<PaymentAccount | null>(null);
  const [busy, setBusy] = useState(false);
  const list = accounts.data ?? [];


  function openNew() {
    setForm({ name: '', account_type: 'bank', bank_name: '', account_number: '', setAsDefault: false });
  }
  function openEdit(account: PaymentAccount) {
    setForm({
      id: account.id,
      name: account.name,
      account_type: account.account_type,
      bank_name: account.bank_name ?? '',
      account_number: account.account_number ?? '',
      setAsDefault: account.is_device_default,
    });
  }

  async function refresh() {
    await queryClient.invalidateQueries({ queryKey: paymentAccountsKey(activeStoreId) });
  }

  async function save() {
    if (form === null) return;
    if (form.name.trim() === '') {
      notify({ kind: 'error', message: 'Account name is required' });
      return;
    }
    setBusy(true);
    try {
      const fields = { name: form.name, account_type: form.account_type, bank_name: form.bank_name, account_number: form.account_number };
      const saved = await savePaymentAccount(fields, form.setAsDefault, form.id);
      notify({ kind: 'success', message: saved.created ? 'Account added successfully' : 'Account updated successfully' });
      setForm(null);
      await refresh();
    } catch (reason) {
      const error = toBridgeError(reason);
      notify({ kind: 'error', message: error.code === 'invalid_argument' ? error.message : 'Failed to save account' });
    } finally {
      setBusy(false);
    }
  }

  async function confirmDelete() {
    if (deleting === null) return;
    setBusy(true);
    try {
      await deletePaymentAccount(deleting.id);
      notify({ kind: 'success', message: 'Account deleted' });
      await refresh();
    } catch {
      notify({ kind: 'error', message: 'Failed to delete account' });
    } finally {
      setBusy(false);
      setDeleting(null);
    }
  }

  const methodWord = options.data?.accountTypes.find((t) => t.value === form?.account_type)?.defaultMethodLabel ?? '';
  return (
    <Card
      title="Payment Accounts"
      description="Manage destination accounts for Transfer and Card payments."
      actions={
        isAdmin &&
        list.length > 0 && (
          <button type="button" className="btn btn-primary" onClick={openNew}>
            Add Account
          </button>
        )
      }
    >
      {list.length === 0 ? (
        <div className="empty-state">
          <p className="empty-title">No payment accounts configured</p>
          <p className="empty-text">Add a bank or mobile money account to accept Transfer and Card payments.</p>
          {isAdmin && (
            <button type="button" className="btn btn-primary" onClick={openNew}>
              Add your first account
            </button>
          )}
        </div>
      ) : (
        <ul className="account-list">
          {list.map((account) => (
            <li key={account.id} className="account-row">
              <span className={`account-icon account-${account.account_type}`} aria-hidden="true">
                {account.account_type === 'pos_terminal' ? '\u25A3' : account.account_type === 'mobile_money' ? '\u260E' : '\u2302'}
              </span>
              <div className="account-text">
                <span className="account-name">{account.name}</span>
                <span className="account-line">{accountLine(account)}</span>
              </div>
              {isAdmin && (
                <div className="account-actions">
                  <button type="button" className="btn btn-ghost" aria-label={`Edit ${account.name}`} onClick={() => openEdit(account)}>
                    Edit
                  </button>
                  <button type="button" className="btn btn-ghost" aria-label={`Delete ${account.name}`} onClick={() => setDeleting(account)}>
                    Delete
                  </button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      <FormDialog
        open={form !== null}
        title={form?.id ? 'Edit Account' : 'Add Payment Account'}
        description="Details for tracking where payments are received."
        submitLabel="Save Account"
        busy={busy}
        onSubmit={() => void save()}
        onClose={() => setForm(null)}
      >
        {form !== null && (
          <>
            <TextField
              label="Account Name *"
              placeholder="e.g. Moniepoint POS 1, Zenith Main"
              value={form.name}
              onChange={(name) => setForm({ ...form, name })}
            />
            <label className="settings-field">
              <span className="settings-field-label">Account Type</span>
              <select value={form.account_type} onChange={(e) => setForm({ ...form, account_type: e.target.value })}>
                {(options.data?.accountTypes ?? []).map((t) => (
                  <option key={t.value} value={t.value}>
                    {t.formLabel}
                  </option>
                ))}
              </select>
            </label>
            <TextField
              label="Bank Name (Optional)"
              value={form.bank_name}
              list="bank-suggestions"
              onChange={(bank_name) => setForm({ ...form, bank_name })}
            />
            <datalist id="bank-suggestions">
              {(options.data?.bankSuggestions ?? []).map((b) => (
                <option key={b} value={b} />
              ))}
            </datalist>
            <TextField
              label="Account Number (Optional)"
              value={form.account_number}
              onChange={(account_number) => setForm({ ...form, account_number })}
            />
            <label className="check-row">
              <input type="checkbox" checked={form.setAsDefault} onChange={(e) => setForm({ ...form, setAsDefault: e.target.checked })} />
              {`Set as default for ${methodWord} on this device`}
            </label>
          </>
        )}
      </FormDialog>
      <ConfirmDialog
        open={deleting !== null}
        title="Delete Account?"
        description="Are you sure you want to remove this payment account? This will not affect past transactions."
        confirmLabel="Delete"
        destructive
        busy={busy}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
    </Card>
  );
}
