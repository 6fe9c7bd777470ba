// The left sidebar: the navigation the core lists for this user, the
// collapse button, and the account menu at its foot. Collapsed it is a rail
// of icons; with the peek preference on (and no touch screen) hovering the
// rail, or an open account menu, draws it expanded over the page without
// changing the stored preference.
import { useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { notify } from '../../lib/notices';
import { Tooltip } from '../../shared/tooltip/Tooltip';
import type { NavItem } from '../../shared/pageFrame/pageFrame';
import { NavIcon } from './navIcons';

export const POS_COLLAPSE_NOTICE = 'The POS view is collapsed by default to maximize workspace width.';

/** The Inventory badge's text: the count, or "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

interface SidebarProps {
  items: NavItem[];
  collapsed: boolean;
  /** Point-of-sale routes keep the rail collapsed whatever is stored. */
  pinnedCollapsed: boolean;
  peekEnabled: boolean;
  inventoryBadge: number | null;
  onToggle: () => void;
  account: (onOpenChange: (open: boolean) => void) => ReactNode;
  footer?: ReactNode;
}

export function Sidebar({ items, collapsed, pinnedCollapsed, peekEnabled, inventoryBadge, onToggle, account, footer }: SidebarProps) {
  const [hovering, setHovering] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const isCollapsed = pinnedCollapsed || collapsed;
  const peeking = isCollapsed && ((peekEnabled && hovering) || menuOpen);
  const drawnCollapsed = isCollapsed && !peeking;

  function toggle() {
    if (pinnedCollapsed) notify({ kind: 'info', message: POS_COLLAPSE_NOTICE });
    else onToggle();
  }

  const toggleButton = (
    <button
      type="button"
      className="frame-collapse"
      onClick={toggle}
      aria-label={isCollapsed ? 'Pin sidebar open' : 'Collapse sidebar'}
    >
      <NavIcon name={isCollapsed ? 'chevron-right' : 'chevron-left'} size={18} />
      {!drawnCollapsed && <span>{isCollapsed ? 'Pin sidebar open' : 'Collapse sidebar'}</span>}
    </button>
  );

  return (
    <aside
      className={`frame-sidebar${drawnCollapsed ? ' is-collapsed' : ''}${peeking ? ' is-peeking' : ''}`}
      onMouseEnter={() => setHovering(true)}
      onMouseLeave={() => setHovering(false)}
    >
      <nav aria-label="Main" className="frame-nav">
        <ul>
          {items.map((item) => {
            const badge = item.path === '/inventory' && inventoryBadge !== null && inventoryBadge > 0 ? inventoryBadge : null;
            const link = (
              <Link
                to={item.path}
                className={item.active ? 'frame-nav-link is-active' : 'frame-nav-link'}
                aria-current={item.active ? 'page' : undefined}
                {...(drawnCollapsed ? { 'aria-label': item.label } : {})}
              >
                <NavIcon name={item.icon} />
                {!drawnCollapsed && <span className="frame-nav-label">{item.label}</span>}
                {badge !== null &&
                  (drawnCollapsed ? (
                    <span className="frame-badge-dot" aria-label={`${badge} stock alerts`} />
                  ) : (
                    <span className="frame-badge" aria-label={`${badge} stock alerts`}>
                      {badgeText(badge)}
                    </span>
                  ))}
              </Link>
            );
            return (
              <li key={item.path}>
                {item.tooltip !== undefined && !drawnCollapsed ? (
                  <Tooltip content={item.tooltip} placement="bottom">
                    {link}
                  </Tooltip>
                ) : (
                  link
                )}
              </li>
            );
          })}
        </ul>
      </nav>
      <div className="frame-sidebar-foot">
        {isCollapsed ? <Tooltip content="Expand sidebar">{toggleButton}</Tooltip> : toggleButton}
        {footer}
        {account((open) => setMenuOpen(open))}
      </div>
    </aside>
  );
}
