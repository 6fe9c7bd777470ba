// The owner's cloud account: settings.getPersonalInfo,
// settings.updatePersonalInfo and settings.getContactSpecialist.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';

export interface PersonalInfo {
  first_name: string | null;
  last_name: string | null;
  username: string | null;
  email: string | null;
  phone: string | null;
  /** "cloud": the cloud account; "local": this device's row, the cloud being out of reach. */
  source: 'cloud' | 'local';
  editable: boolean;
  /** Fields only the cloud account holds (shown as such when it is out of reach). */
  cloudOnly: string[];
  notice: string | null;
}

export interface ContactSpecialist {
  name: string;
  email: string | null;
  phone: string | null;
  initials: string;
  callLink: string | null;
  whatsappLink: string | null;
  emailLink: string | null;
}

export const personalInfoKey = ['settings.personalInfo'] as const;

export function usePersonalInfo() {
  return useQuery({ queryKey: personalInfoKey, queryFn: () => invoke<PersonalInfo>('settings.getPersonalInfo'), meta: { silent: true } });
}

export function useContactSpecialist(enabled: boolean) {
  return useQuery({
    queryKey: ['settings.contactSpecialist'],
    queryFn: () => invoke<{ specialist: ContactSpecialist | null }>('settings.getContactSpecialist').then((a) => a.specialist),
    enabled,
    meta: { silent: true },
  });
}

export const updatePersonalInfo = (fields: { first_name: string; last_name: string; phone: string }) =>
  invoke('settings.updatePersonalInfo', fields);
