// The routes whose screens have landed, composed from their features: the
// sign-in page with the Setup tab's cards (which borrow its PIN boxes), and the settings screen behind sign-in with the tabs other
// features draw.
import type { ReactElement } from 'react';
import { ChangePinCard } from '../auth/components/ChangePinCard';
import { LoginPage } from '../auth/components/LoginPage';
import { PinInput } from '../auth/components/PinInput';
import { SetupRedirect } from '../onboarding/components/SetupRedirect';
import { SetupTab } from '../onboarding/components/SetupTab';
import { RequireSignIn } from '../auth/components/RequireSignIn';
import { RolesPermissionsEditor } from '../roles/components/RolesPermissionsEditor';
import { SettingsScreen } from '../settings/components/SettingsScreen';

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
  '/login': <LoginPage setup={(step) => <SetupTab step={step} Pin={PinInput} />} />,
  '/setup': <SetupRedirect />,
};

/** True for a route path some screen answers (no placeholder page). */
export function hasScreen(path: string): boolean {
  return path in SCREENS || path === '/settings' || path.startsWith('/settings/');
}
