// The store context and the commands that change the active store's
// profile: settings.getStoreContext, settings.switchStore,
// settings.updateStore, settings.saveBusinessInfo, settings.setTheme,
// settings.updateAlerts and settings.updatePaymentMethods. Every change
// answers with the context as it is afterwards.
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';
import type { StoreContextView } from '../../shared/session/storeContext';

export type StoreView = StoreContextView & { slugLockedUntil: string | null };
type Changes = Record<string, unknown>;

export const storeContextKey = (userId: string | null) => tableQueryKey('settings.storeContext', ['stores'], { userId });

export const getStoreContext = () => invoke<StoreView>('settings.getStoreContext');
export const switchStore = (storeId: string) => invoke<StoreView>('settings.switchStore', { storeId });
export const updateStore = (changes: Changes) => invoke<StoreView>('settings.updateStore', { changes });
export const saveBusinessInfo = (changes: Changes) => invoke<StoreView>('settings.saveBusinessInfo', { changes });
export const setTheme = (theme: string) => invoke<StoreView>('settings.setTheme', { theme });
export const updateAlerts = (changes: Changes) => invoke<StoreView>('settings.updateAlerts', { changes });
export const updatePaymentMethods = (changes: Changes) => invoke<StoreView>('settings.updatePaymentMethods', { changes });
