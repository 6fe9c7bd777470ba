// The Inventory page's tab row. Which tabs a user may open is the core's
// grant (the permissions the session holds); a tab the user may not open is
// simply not offered, and its route shows the overview instead.
import { NavLink } from 'react-router-dom';
import { useHasPermission } from '../../shared/session/authContext';

export const LEDGER_PERMISSION = 'view_stock_adjustment_history';

export function InventoryTabs() {
  const canSeeLedger = useHasPermission(LEDGER_PERMISSION);
  const tabs = [
    { to: '/inventory/overview', label: 'Overview' },
    { to: '/inventory/catalog', label: 'Catalog' },
    ...(canSeeLedger ? [{ to: '/inventory/ledger', label: 'Movements' }] : []),
  ];
  return (
    <nav className="inv-tabs" aria-label="Inventory">
      {tabs.map((tab) => (
        <NavLink key={tab.to} to={tab.to} className={({ isActive }) => (isActive ? 'inv-tab active' : 'inv-tab')}>
          {tab.label}
        </NavLink>
      ))}
    </nav>
  );
}
