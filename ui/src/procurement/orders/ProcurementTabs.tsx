// The Procurement page's tabs; the vendors and requests tabs are drawn by their own screens.
import { NavLink } from 'react-router-dom';

export function ProcurementTabs() {
  return (
    <>
      <h1 className="po-title">Procurement</h1>
      <nav className="po-tabs" aria-label="Procurement">
        <NavLink end to="/procurement" className="po-tab">
          Purchase Orders
        </NavLink>
        <NavLink to="/procurement/vendors" className="po-tab">
          Vendors
        </NavLink>
        <NavLink to="/procurement/requests" className="po-tab">
          Requested Products
        </NavLink>
      </nav>
    </>
  );
}
