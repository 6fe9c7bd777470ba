// The store context's shape and its hook: the active store's profile as the
// core resolved it, its settings with their defaults, the words of its store
// type, and the actions that change or switch it. The provider lives with
// the settings screens.
import { createContext, useContext } from 'react';

export type StoreProfile = Record<string, unknown> & { id: string; name?: string | null };

export interface StoreSettings {
  [key: string]: unknown;
  name: string;
  store_type: string;
  currency: string;
  vat_percentage: number;
  enabled_payment_methods: string[];
  theme: string;
}

export interface LocalStore {
  id: string;
  name: string | null;
}

export interface StoreContextView {
  storeProfile: StoreProfile | null;
  settings: StoreSettings;
  activeStoreId: string | null;
  availableStores: LocalStore[];
  storeType: string;
  theme: string;
  isInitialized: boolean;
  vatPercentage: number;
  currency: string;
  terminology: Record<string, string>;
  usesPrescriptions: boolean;
}

export interface StoreState {
  storeProfile: StoreProfile | null;
  settings: StoreSettings | null;
  loading: boolean;
  storeType: string;
  theme: string;
  isInitialized: boolean;
  vatPercentage: number;
  currency: string;
  usesPrescriptions: boolean;
  /** The word for a term in this store's type; an unknown term comes back as is. */
  t: (term: string) => string;
  activeStoreId: string | null;
  availableStores: LocalStore[];
  /** Saves profile changes (the core checks them and the permission). */
  updateStoreProfile: (changes: Record<string, unknown>) => Promise<void>;
  setTheme: (theme: string) => Promise<void>;
  switchStore: (storeId: string) => Promise<void>;
  isSwitchingStore: boolean;
  refetch: () => Promise<void>;
}

export const StoreContext = createContext<StoreState | null>(null);

export function useStore(): StoreState {
  const state = useContext(StoreContext);
  if (state === null) throw new Error('useStore must be used within a StoreProvider');
  return state;
}
