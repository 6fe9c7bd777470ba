// The routes whose screens have landed, composed from their features: the
// start address that sends the visitor on, the sign-in page with the Setup tab's cards (which borrow its PIN
// boxes), the settings screen behind sign-in with the tabs other
// features draw, and the inventory and purchase order screens behind sign-in.
import type { ReactElement } from 'react';
import { ChangePinCard } from '../auth/components/ChangePinCard';
import { LoginPage } from '../auth/components/LoginPage';
import { PinInput } from '../auth/components/PinInput';
import { SetupRedirect } from '../onboarding/components/SetupRedirect';
import { SetupTab } from '../onboarding/components/SetupTab';
import { RequireSignIn } from '../auth/components/RequireSignIn';
import { PosPage } from '../pos/components/PosPage';
import { ReceiptSettingsTab } from '../pos/receipts/ReceiptSettingsTab';
import { CustomersPage } from '../customers/CustomersPage';
import { ReportsPage } from '../reports/components/ReportsPage';
import { RolesPermissionsEditor } from '../roles/components/RolesPermissionsEditor';
import { SettingsScreen } from '../settings/components/SettingsScreen';
import { ProductNameCombobox } from '../shared/productSearch/ProductNameCombobox';
import { CloudLinkCard } from '../staff/components/CloudLinkCard';
import { SessionsCard } from '../staff/components/SessionsCard';
import { StaffScreen } from '../staff/components/StaffScreen';
import { CatalogPage, CategoriesTab, LedgerPage, OverviewPage, ProductUnitsTab } from '../inventory';
import { EditOrderPage, NewOrderPage, OrdersPage } from '../procurement';
import { HomePage } from './pages/HomePage';
import { usePageTitle } from './pages/PageLayout';
import { routeEntry } from './routeTable';
import { SaleDetailsById } from './saleDetails';

function SecurityPanel() {
  return (
    <>
      <ChangePinCard />
      <SessionsCard />
    </>
  );
}

const SETTINGS_PANELS = {
  roles: RolesPermissionsEditor,
  security: SecurityPanel,
  staff: StaffScreen,
  data: CloudLinkCard,
  categories: CategoriesTab,
  'product-units': ProductUnitsTab,
  'receipt-settings': ReceiptSettingsTab,
};

/** A screen's body inside the application frame, which guards sign-in and draws the header. */
function InFrame({ path, children }: { path: string; children: ReactElement }) {
  usePageTitle(routeEntry(path)?.title ?? 'Kelvane');
  return <div className="page-main frame-page">{children}</div>;
}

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
};

/** Screens drawn inside the application frame, by route path. */
export const FRAME_SCREENS: Readonly<Record<string, ReactElement>> = {
  '/inventory': <InFrame path="/inventory"><OverviewPage /></InFrame>,
  '/inventory/overview': <InFrame path="/inventory/overview"><OverviewPage /></InFrame>,
  '/inventory/catalog': <InFrame path="/inventory/catalog"><CatalogPage NameField={ProductNameCombobox} /></InFrame>,
  '/inventory/batches': <InFrame path="/inventory/batches"><CatalogPage NameField={ProductNameCombobox} /></InFrame>,
  '/inventory/ledger': <InFrame path="/inventory/ledger"><LedgerPage /></InFrame>,
  '/pos': <InFrame path="/pos"><PosPage /></InFrame>,
  '/procurement': <InFrame path="/procurement"><OrdersPage /></InFrame>,
  '/procurement/new': <InFrame path="/procurement/new"><NewOrderPage /></InFrame>,
  '/procurement/edit': <InFrame path="/procurement/edit"><EditOrderPage /></InFrame>,
  '/customers': <InFrame path="/customers"><CustomersPage /></InFrame>,
  '/reports': <InFrame path="/reports"><ReportsPage saleDetails={SaleDetailsById} /></InFrame>,
};

/** True for a route path some screen answers (no placeholder page). */
export function hasScreen(path: string): boolean {
  return path in SCREENS || path in FRAME_SCREENS || path === '/settings' || path.startsWith('/settings/');
}
