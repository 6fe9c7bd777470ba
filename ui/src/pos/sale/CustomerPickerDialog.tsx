// "Select customer": the store's customers as the core lists them, narrowed
// by name or phone as the cashier types, and the walk-in default.
import { useId, useState } from 'react';
import { Dialog } from '../../shared/dialog/Dialog';
import { customerName, initialsOf } from './CartPanel';
import { CloseBar, SearchField } from './parts';
import { useCustomers, type Customer } from './saleApi';

export interface CustomerPickerDialogProps {
  open: boolean;
  selected: Customer | null;
  onSelect(customer: Customer | null): void;
  onClose(): void;
}

export function CustomerPickerDialog({ open, selected, onSelect, onClose }: CustomerPickerDialogProps) {
  const titleId = useId();
  const [term, setTerm] = useState('');
  const customers = useCustomers(term.trim(), open);
  if (!open) return null;
  const choose = (customer: Customer | null) => {
    onSelect(customer);
    setTerm('');
    onClose();
  };
  const rows = customers.data ?? [];
  return (
    <Dialog labelledBy={titleId} className="customer-dialog" onClose={onClose} initialFocus="content">
      <h2 id={titleId} className="dialog-title">
        Select customer
      </h2>
      <SearchField label="Search customers" placeholder="Search by name or phone number" value={term} onChange={setTerm} />
      <ul className="customer-list" aria-label="Customers">
        <li>
          <button type="button" className="customer-row" onClick={() => choose(null)}>
            <span className="sale-avatar" aria-hidden="true">
              WI
            </span>
            <span>
              Walk-in customer <small>No account needed</small>
            </span>
            {selected === null && <span className="badge">Default</span>}
          </button>
        </li>
      </ul>
      <h3 className="customer-list-title">{term.trim() === '' ? 'All customers' : 'Matching customers'}</h3>
      {customers.isPending ? (
        <p role="status">Loading customers...</p>
      ) : (
        <ul className="customer-list" aria-label={term.trim() === '' ? 'All customers' : 'Matching customers'}>
          {rows.map((customer) => (
            <li key={customer.id}>
              <button type="button" className="customer-row" onClick={() => choose(customer)}>
                <span className="sale-avatar" aria-hidden="true">
                  {initialsOf(customer)}
                </span>
                <span>
                  {customerName(customer)} <small>{customer.phone || 'No phone'}</small>
                </span>
                <span>{customer.loyalty_points} pts</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <CloseBar onClose={onClose} />
    </Dialog>
  );
}
