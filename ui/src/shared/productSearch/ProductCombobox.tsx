// The one product search box: typed text goes to the core after a short
// pause, the ranked page comes back as a list the arrow keys walk, Enter or a
// click picks the highlighted product, and "Next results" and "Previous
// results" walk the pages. The sale screen, the catalogue and every later screen that picks a
// product use this box.
import { useEffect, useId, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useProductSearch, type SaleProduct } from './productSearchApi';
import './productSearch.css';

export const SEARCH_DEBOUNCE_MS = 150;
export const PAGE_SIZE = 50;

export interface ProductComboboxProps {
  label: string;
  /** Set when a <label> of the caller's names the box; `label` then names only its list. */
  id?: string;
  invalid?: boolean;
  describedBy?: string | undefined;
  placeholder?: string;
  categoryId?: string | null;
  /** A product picked from the list. */
  onSelect(product: SaleProduct): void;
  /** Enter with text but no highlighted product (the sale screen looks the text up as a code). */
  onSubmitTerm?(term: string): void;
  /** Controlled text, so the owner can clear it after an add. */
  term: string;
  onTermChange(term: string): void;
  /** Shown above the list, e.g. the owner's notices. */
  children?: ReactNode;
}

function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

export function ProductCombobox(props: ProductComboboxProps) {
  const { label, id, invalid, describedBy, placeholder, categoryId, onSelect, onSubmitTerm, term, onTermChange, children } = props;
  const listId = useId();
  const settled = useDebounced(term, SEARCH_DEBOUNCE_MS);
  const [offset, setOffset] = useState(0);
  const [active, setActive] = useState(-1);
  // A pick or Escape closes the list until the text is edited again: a form
  // that keeps the picked name in the box must not have it searched anew.
  const [dismissed, setDismissed] = useState(false);
  const open = settled.trim() !== '' && !dismissed;
  const search = useProductSearch({ term: settled, categoryId, offset, limit: PAGE_SIZE }, open);
  const page = open ? search.data : undefined;
  const results = page?.results ?? [];

  useEffect(() => {
    setActive(-1);
    setOffset(0);
  }, [settled, categoryId]);

  const pick = (product: SaleProduct) => {
    setActive(-1);
    setDismissed(true);
    onSelect(product);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' && results.length > 0) {
      event.preventDefault();
      setActive((i) => Math.min(results.length - 1, i + 1));
    } else if (event.key === 'ArrowUp' && results.length > 0) {
      event.preventDefault();
      setActive((i) => Math.max(0, i - 1));
    } else if (event.key === 'Escape') {
      setActive(-1);
      setDismissed(true);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const chosen = active >= 0 && settled === term ? results[active] : undefined;
      if (chosen) pick(chosen);
      else if (term.trim() !== '') onSubmitTerm?.(term);
    }
  };

  return (
    <div className="product-combobox">
      <input
        type="search"
        role="combobox"
        {...(id !== undefined ? { id } : { 'aria-label': label })}
        aria-invalid={invalid || undefined}
        aria-describedby={describedBy}
        aria-expanded={open && results.length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={active >= 0 ? `${listId}-${active}` : undefined}
        placeholder={placeholder}
        value={term}
        autoComplete="off"
        onChange={(event) => {
          setDismissed(false);
          onTermChange(event.target.value);
        }}
        onKeyDown={onKeyDown}
      />
      {children}
      {open && page?.isFuzzyFallback && (
        <div className="product-combobox-fuzzy" role="note">
          <strong>Did you mean?</strong> No exact matches found. Showing closest names.
        </div>
      )}
      {open && page && (
        <>
          <ul id={listId} role="listbox" aria-label={`${label} results`} className="product-combobox-list">
            {results.map((product, index) => (
              <li
                key={product.id}
                id={`${listId}-${index}`}
                role="option"
                aria-selected={index === active}
                className={index === active ? 'is-active' : undefined}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => pick(product)}
              >
                <span className="product-combobox-name">{product.name}</span>
                {product.strength && <span className="product-combobox-meta">{product.strength}</span>}
                <span className="product-combobox-meta">In stock: {product.stock}</span>
              </li>
            ))}
          </ul>
          <p className="product-combobox-count" aria-live="polite">
            {page.total === 0
              ? 'No products found'
              : `Showing ${offset + 1}–${offset + results.length} of ${page.total}`}
          </p>
          <div className="product-combobox-pages">
            {offset > 0 && (
              <button type="button" className="btn btn-secondary" onClick={() => setOffset(Math.max(0, offset - PAGE_SIZE))}>
                Previous results
              </button>
            )}
            {offset + results.length < page.total && (
              <button type="button" className="btn btn-secondary" onClick={() => setOffset(offset + PAGE_SIZE)}>
                Next results
              </button>
            )}
          </div>
        </>
      )}
    </div>
  );
}
