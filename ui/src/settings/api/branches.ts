// Branches and the fleet overview, answered by the cloud:
// settings.listBranches, settings.createBranch, settings.updateBranch,
// settings.deleteBranch, settings.getFleetOverview, settings.sendDailySummary.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';

export interface Branch {
  id: string;
  name: string;
  location?: string | null;
  address?: string | null;
  phone?: string | null;
  store_type?: string | null;
}

export interface BranchFields {
  name: string;
  location: string;
  address: string;
  phone: string;
  store_type: string;
}

export interface Metric {
  value?: number | string | null;
  growth?: number | null;
}

export interface FleetOverview {
  stats: {
    total_sales?: Metric;
    stores_count?: number;
    last_sync?: string;
    inventory_value?: Metric;
    customers?: Metric;
  };
  stores: { id: string; name: string; status: string; lastSync?: string | null; sales?: number | string | null }[];
  online: boolean;
}

export const branchesKey = ['settings.branches'] as const;
export const fleetKey = ['settings.fleet'] as const;

export function useBranches() {
  return useQuery({ queryKey: branchesKey, queryFn: () => invoke<Branch[]>('settings.listBranches'), meta: { silent: true } });
}

export function useFleetOverview() {
  return useQuery({ queryKey: fleetKey, queryFn: () => invoke<FleetOverview>('settings.getFleetOverview'), meta: { silent: true } });
}

export const createBranch = (fields: BranchFields) => invoke<Branch>('settings.createBranch', { fields });
export const updateBranch = (id: string, fields: BranchFields) => invoke('settings.updateBranch', { id, fields });
export const deleteBranch = (id: string) => invoke('settings.deleteBranch', { id });
export const sendDailySummary = () => invoke<{ message: string }>('settings.sendDailySummary').then((a) => a.message);
