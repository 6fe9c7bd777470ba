// The routes whose screens have landed, composed from their features: the
// start address that sends the visitor on, the sign-in page with the Setup tab's cards (which borrow its PIN
// boxes), and the settings screen behind sign-in with the tabs other
// features draw.
import type { ReactElement } from 'react';
import { ChangePinCard } from '../auth/components/ChangePinCard';
import { LoginPage } from '../auth/components/LoginPage';
import { PinInput } from '../auth/components/PinInput';
import { SetupRedirect } from '../onboarding/components/SetupRedirect';
import { SetupTab } from '../onboarding/components/SetupTab';
import { RequireSignIn } from '../auth/components/RequireSignIn';
import { PosPage } from '../pos/components/PosPage';
import { RolesPermissionsEditor } from '../roles/components/RolesPermissionsEditor';
import { SettingsScreen } from '../settings/components/SettingsScreen';
import { HomePage } from './pages/HomePage';

const SETTINGS_PANELS = { roles: RolesPermissionsEditor, security: ChangePinCard };

export function SettingsRoute() {
  return (
    <RequireSignIn>
      <SettingsScreen panels={SETTINGS_PANELS} />
    </RequireSignIn>
  );
}

/** Screens by route path; the settings screen also answers /settings/<tab>. */
export const SCREENS: Readonly<Record<string, ReactElement>> = {
  '/': <HomePage />,
  '/login': <LoginPage setup={(step) => <SetupTab step={step} Pin={PinInput} />} />,
  '/setup': <SetupRedirect />,
  '/pos': (
    <RequireSignIn>
      <PosPage />
    </RequireSignIn>
  ),
};

/** True for a route path some screen answers (no placeholder page). */
export function hasScreen(path: string): boolean {
  return path in SCREENS || path === '/settings' || path.startsWith('/settings/');
}
