// The bottom bar of narrow windows: the four main screens (the till as a
// raised round button) and "More", whose drawer holds the remaining items
// the core lists for this user and the account actions.
import { useId } from 'react';
import { Link } from 'react-router-dom';
import { Dialog } from '../../shared/dialog/Dialog';
import type { NavItem } from '../../shared/pageFrame/pageFrame';
import { AccountActions, type LeaveActions } from './AccountMenu';
import { NavIcon } from './navIcons';

export function BottomNav({ items, moreActive, onMore }: { items: NavItem[]; moreActive: boolean; onMore: () => void }) {
  return (
    <nav className="frame-bottom" aria-label="Quick navigation">
      <ul>
        {items.map((item) => (
          <li key={item.path}>
            <Link
              to={item.path}
              className={`frame-bottom-link${item.raised ? ' is-raised' : ''}${item.active ? ' is-active' : ''}`}
              aria-current={item.active ? 'page' : undefined}
              {...(item.raised ? { 'aria-label': item.label } : {})}
            >
              <NavIcon name={item.icon} size={item.raised ? 26 : 20} />
              {!item.raised && <span>{item.label}</span>}
            </Link>
          </li>
        ))}
        <li>
          <button type="button" className={`frame-bottom-link${moreActive ? ' is-active' : ''}`} onClick={onMore} aria-haspopup="dialog">
            <NavIcon name="more" />
            <span>More</span>
          </button>
        </li>
      </ul>
    </nav>
  );
}

interface MoreDrawerProps {
  open: boolean;
  items: NavItem[];
  leave: LeaveActions;
  onClose: () => void;
}

export function MoreDrawer({ open, items, leave, onClose }: MoreDrawerProps) {
  const titleId = useId();
  return (
    <Dialog open={open} labelledBy={titleId} className="frame-drawer" onClose={onClose} closeOnBackdrop initialFocus="content">
      <h2 id={titleId}>More</h2>
      <ul className="frame-drawer-items">
        {items.map((item) => (
          <li key={item.path}>
            <Link
              to={item.path}
              className={item.active ? 'frame-nav-link is-active' : 'frame-nav-link'}
              aria-current={item.active ? 'page' : undefined}
              onClick={onClose}
            >
              <NavIcon name={item.icon} />
              <span className="frame-nav-label">{item.label}</span>
            </Link>
          </li>
        ))}
      </ul>
      <AccountActions leave={leave} onNavigate={onClose} />
    </Dialog>
  );
}
