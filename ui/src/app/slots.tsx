// Places in the page root that later contexts take: the authentication
// context (the signed-in user), the store context (the active store) and,
// inside them, the system-configuration loader, the quick-setup wizard and
// the application updater. Each passes its children through until then.
import type { ReactNode } from 'react';

export function AuthenticationSlot({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function StoreSlot({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function SystemConfigSlot({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function QuickSetupSlot() {
  return null;
}

export function UpdaterSlot() {
  return null;
}
