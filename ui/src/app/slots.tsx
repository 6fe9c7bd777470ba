// Places in the page root that later contexts take: the authentication
// context (the signed-in user), the store context (the active store) and,
// inside them, the system-configuration loader, the first-run store wizard
// with the post-restore notice, and the application updater. A place without its context yet passes its
// children through.
import type { ReactNode } from 'react';
import { AuthProvider } from '../auth/components/AuthProvider';
import { RestoreNotice } from '../onboarding/components/RestoreNotice';
import { StoreWizard } from '../onboarding/components/StoreWizard';
import { StoreProvider } from '../settings/components/StoreProvider';

export function AuthenticationSlot({ children }: { children: ReactNode }) {
  return <AuthProvider>{children}</AuthProvider>;
}

export function StoreSlot({ children }: { children: ReactNode }) {
  return <StoreProvider>{children}</StoreProvider>;
}

export function SystemConfigSlot({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function QuickSetupSlot() {
  return (
    <>
      <RestoreNotice />
      <StoreWizard />
    </>
  );
}

export function UpdaterSlot() {
  return null;
}
