// The cloud link and the account's sessions: identity.linkCloudAccount,
// identity.linkWithRelinkCode, identity.getSessions, identity.revokeSession,
// identity.revokeAllSessions and identity.generateRelinkCode. Whether the
// device is linked and who may generate a code are the core's answers
// (identity.currentUser's isCloudLinked, the code command's refusal).
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';

export interface LinkAnswer {
  success: boolean;
  message: string;
}

export interface CloudSession {
  id: string;
  deviceName: string;
  deviceId: string | null;
  ipAddress: string;
  isCurrent: boolean;
  last_used_at: string | null;
}

export interface RelinkCode {
  code: string;
  expires_at: string | null;
}

export const sessionsKey = ['identity.getSessions'];

export function useSessions(enabled: boolean) {
  return useQuery({
    queryKey: sessionsKey,
    queryFn: () => invoke<{ sessions: CloudSession[] }>('identity.getSessions').then((a) => a.sessions),
    enabled,
    retry: false,
  });
}

export const linkCloudAccount = (email: string, password: string) => invoke<LinkAnswer>('identity.linkCloudAccount', { email, password });
export const linkWithRelinkCode = (code: string) => invoke<LinkAnswer>('identity.linkWithRelinkCode', { code });
export const revokeSession = (id: string) => invoke('identity.revokeSession', { id });
export const revokeAllSessions = () => invoke('identity.revokeAllSessions');
export const generateRelinkCode = () => invoke<RelinkCode>('identity.generateRelinkCode');

export function useRelinkCodeAccess(enabled: boolean) {
  return useQuery({
    queryKey: ['identity.relinkCodeAccess'],
    queryFn: () => invoke<{ allowed: boolean }>('identity.relinkCodeAccess').then((a) => a.allowed),
    enabled,
  });
}

export interface CloudState {
  isCloudLinked: boolean;
  isImpersonating: boolean;
  user: { role: string | null } | null;
}

export function useCloudState() {
  return useQuery({
    queryKey: ['staff.cloudState'],
    queryFn: () => invoke<CloudState>('identity.currentUser'),
  });
}

/**
 * Where the cloud lives for this device (cloud.getBaseURL): the API and the
 * web dashboard's registration page, both derived in the core from the
 * device's cloud setting.
 */
export function useCloudAddresses() {
  return useQuery({
    queryKey: ['cloud.getBaseURL'],
    queryFn: () => invoke<{ baseURL: string; registerURL: string }>('cloud.getBaseURL'),
    staleTime: Infinity,
    retry: false,
  });
}
