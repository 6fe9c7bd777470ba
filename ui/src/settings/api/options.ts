// settings.getOptions: the fixed choices the settings screens offer.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';

export interface SettingsOptions {
  currencies: { code: string; name: string; symbol: string }[];
  paymentMethods: { key: string; label: string }[];
  storeTypes: { value: string; label: string }[];
  themes: { id: string; name: string; primary: string; accent: string }[];
  /** Each type with the method (and its word) an account of it is a device default for. */
  accountTypes: { value: string; label: string; formLabel: string; defaultMethod: string; defaultMethodLabel: string }[];
  bankSuggestions: string[];
  countries: { label: string; value: string }[];
}

export const optionsKey = ['settings.options'] as const;

export function useSettingsOptions() {
  return useQuery({
    queryKey: optionsKey,
    queryFn: () => invoke<SettingsOptions>('settings.getOptions'),
    staleTime: Infinity,
  });
}
