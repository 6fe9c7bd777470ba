// Online payments through the cloud: settings.listPaymentBanks,
// settings.verifyPaymentAccount and settings.connectPaymentAccount.
import { invoke } from '../../lib/bridge';

export interface Bank {
  code: string;
  name: string;
}

export interface AccountDetails {
  account_number: string;
  bank_code: string;
  country: string;
}

export const listPaymentBanks = (country: string) =>
  invoke<{ banks: Bank[] }>('settings.listPaymentBanks', { country }).then((a) => (Array.isArray(a.banks) ? a.banks : []));

export const verifyPaymentAccount = (details: AccountDetails) =>
  invoke<{ account_name: string | null; verifiable: boolean }>('settings.verifyPaymentAccount', { ...details });

export const connectPaymentAccount = (details: AccountDetails, confirmedUnverifiable: boolean) =>
  invoke<{ message: string }>('settings.connectPaymentAccount', { ...details, confirmed_unverifiable: confirmedUnverifiable });
