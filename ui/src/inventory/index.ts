// What the page root mounts from the inventory screens.
import './inventory.css';

export { CatalogPage } from './catalog/CatalogPage';
export { LedgerPage } from './ledger/LedgerPage';
export { OverviewPage } from './overview/OverviewPage';
export type { PickedProduct, ProductNameFieldProps } from './product-form/AddProductDialog';
export { CategoriesTab } from './settings/CategoriesTab';
export { ProductUnitsTab } from './settings/ProductUnitsTab';
