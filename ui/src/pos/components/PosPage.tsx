// The /pos page until the full sale screen is built around it: the search
// box and the products it added, in the order they were added.
import { useState } from 'react';
import type { SaleProduct } from '../../shared/productSearch/productSearchApi';
import { ProductSearchBox } from './ProductSearchBox';

export function PosPage() {
  const [added, setAdded] = useState<SaleProduct[]>([]);
  return (
    <main className="pos-page">
      <h1>Point of Sale</h1>
      <ProductSearchBox onAdd={(product) => setAdded((lines) => [...lines, product])} />
      <section aria-label="Added products">
        <h2>Added</h2>
        <ul>
          {added.map((product, index) => (
            <li key={`${product.id}-${index}`}>{product.name}</li>
          ))}
        </ul>
      </section>
    </main>
  );
}
