// Payment accounts and this device's defaults: settings.getPaymentAccounts,
// settings.savePaymentAccount, settings.deletePaymentAccount,
// settings.getDefaultPaymentAccounts.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

export interface PaymentAccount {
  id: string;
  name: string;
  account_type: string;
  account_number: string | null;
  bank_name: string | null;
  store_id: string | null;
  type_label: string;
  default_method: 'card' | 'transfer';
  /** This device's default account for its method in the active store. */
  is_device_default: boolean;
}

export interface AccountFields {
  name: string;
  account_type: string;
  account_number: string;
  bank_name: string;
}

export const paymentAccountsKey = (storeId: string | null) =>
  tableQueryKey('settings.paymentAccounts', ['payment_accounts'], { storeId });

export function usePaymentAccounts(storeId: string | null) {
  return useQuery({ queryKey: paymentAccountsKey(storeId), queryFn: () => invoke<PaymentAccount[]>('settings.getPaymentAccounts') });
}

export function savePaymentAccount(fields: AccountFields, setAsDefault: boolean, id?: string) {
  return invoke<{ id: string; created: boolean }>('settings.savePaymentAccount', {
    fields,
    setAsDefault,
    ...(id !== undefined ? { id } : {}),
  });
}

export const deletePaymentAccount = (id: string) => invoke('settings.deletePaymentAccount', { id });
