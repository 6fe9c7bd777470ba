// The Inventory page's tab row. Which tabs a user may open is the core's
// grant (the permissions the session holds); a tab the user may not open is
// simply not offered, and its route shows the overview instead.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { NavLink } from 'react-router-dom';
import { pageFrameKey, prefetchPageFrame } from '../../shared/pageFrame/pageFrame';
import { useAuth, useHasPermission } from '../../shared/session/authContext';
import { prefetchFirstCatalogPage } from '../api/inventory';

export const LEDGER_PERMISSION = 'view_stock_adjustment_history';

export function InventoryTabs() {
  const canSeeLedger = useHasPermission(LEDGER_PERMISSION);
  const userId = useAuth().user?.id ?? null;
  const queryClient = useQueryClient();
  const tabs = [
    { to: '/inventory/overview', label: 'Overview' },
    { to: '/inventory/catalog', label: 'Catalog' },
    ...(canSeeLedger ? [{ to: '/inventory/ledger', label: 'Movements' }] : []),
  ];
  const paths = tabs.map((tab) => tab.to).join(' ');
  // A page draws only once the core has answered its route's frame; read the
  // tabs' frames ahead, as the sidebar's are, so pressing a tab starts the
  // page's own call at once instead of a round trip later.
  useEffect(() => {
    if (userId === null) return;
    for (const path of paths.split(' '))
      if (queryClient.getQueryData(pageFrameKey(userId, path)) === undefined) void prefetchPageFrame(queryClient, userId, path);
  }, [paths, userId, queryClient]);
  return (
    <nav className="inv-tabs" aria-label="Inventory">
      {tabs.map((tab) => (
        <NavLink
          key={tab.to}
          to={tab.to}
          className={({ isActive }) => (isActive ? 'inv-tab active' : 'inv-tab')}
          onClick={tab.to === '/inventory/catalog' ? () => prefetchFirstCatalogPage(queryClient) : undefined}
        >
          {tab.label}
        </NavLink>
      ))}
    </nav>
  );
}
