// The shared product box in a form's name field (the product form): typing
// keeps the text as the name, and picking a catalogue product fills the
// fields it knows. The ranking and the closest-names fallback are the core's
// (pos.searchProducts), the same as on the sale screen.
import { ProductCombobox } from './ProductCombobox';
import type { SaleProduct } from './productSearchApi';

/** What a picked product fills; shaped as the product form takes it. */
export interface NamePick {
  name: string;
  genericName?: string | null;
  strength?: string | null;
  categoryName?: string | null;
}

export interface ProductNameComboboxProps {
  id: string;
  value: string;
  onChange: (text: string) => void;
  onPick: (product: NamePick) => void;
  invalid: boolean;
  describedBy?: string;
}

const blankToNull = (text: string) => (text.trim() === '' ? null : text);

export function toNamePick(product: SaleProduct): NamePick {
  return {
    name: product.name,
    genericName: blankToNull(product.generic_name),
    strength: blankToNull(product.strength),
    categoryName: blankToNull(product.category_name),
  };
}

export function ProductNameCombobox({ id, value, onChange, onPick, invalid, describedBy }: ProductNameComboboxProps) {
  return (
    <ProductCombobox
      id={id}
      label="Catalogue products"
      term={value}
      onTermChange={onChange}
      onSelect={(product) => onPick(toNamePick(product))}
      invalid={invalid}
      describedBy={describedBy}
    />
  );
}
