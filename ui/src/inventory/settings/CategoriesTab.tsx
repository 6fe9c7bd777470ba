// The "Categories" settings tab: the store's categories with their product
// counts, a search, and the new, rename and delete actions. Deleting a
// category still in use asks first; its products stay and show as
// "Uncategorized".
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState, type FormEvent } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { Dialog } from '../../shared/dialog/Dialog';
import { FieldErrorText, fieldErrorProps, useFieldErrors } from '../../shared/forms/fieldErrors';
import { createCategory, deleteCategory, renameCategory, useCategories, useCategorySuggestions, type CategoryRow } from '../api/inventory';

const WRITTEN = ['categories', 'products'];
const productCount = (n: number) => `${n} ${n === 1 ? 'product' : 'products'}`;

export function CategoriesTab() {
  const client = useQueryClient();
  const categories = useCategories();
  const [search, setSearch] = useState('');
  const [editing, setEditing] = useState<{ category: CategoryRow | null } | null>(null);
  const [deleting, setDeleting] = useState<CategoryRow | null>(null);
  const [busy, setBusy] = useState(false);
  const rows = categories.data ?? [];
  const needle = search.trim().toLowerCase();
  const shown = needle === '' ? rows : rows.filter((c) => c.display_name.toLowerCase().includes(needle) || c.name.includes(needle));

  async function remove(category: CategoryRow) {
    setBusy(true);
    try {
      await deleteCategory(category.id);
      await invalidateTables(client, WRITTEN);
      setDeleting(null);
    } catch {
      notify({ kind: 'error', message: 'Failed to delete category' });
    } finally {
      setBusy(false);
    }
  }

  return (
    <section className="inv-settings" aria-labelledby="inv-categories-title">
      <header className="inv-heading">
        <div>
          <h2 id="inv-categories-title">Categories</h2>
          <p className="inv-muted">Categories used across your catalog, inventory filters, and stock audits.</p>
        </div>
        <button type="button" className="btn btn-primary" onClick={() => setEditing({ category: null })}>
          New Category
        </button>
      </header>
      <label className="inv-field">
        <span className="sr-only">Search categories</span>
        <input type="search" value={search} placeholder="Search categories..." onChange={(e) => setSearch(e.target.value)} />
      </label>
      {categories.data === undefined ? (
        <p aria-busy="true">Loading…</p>
      ) : rows.length === 0 ? (
        <div className="inv-empty-small">
          <p className="inv-strong">No categories yet</p>
          <p className="inv-muted">Add your first one above.</p>
        </div>
      ) : shown.length === 0 ? (
        <p className="inv-muted">No categories match "{search}".</p>
      ) : (
        <ul className="inv-rows" aria-label="Categories">
          {shown.map((c) => (
            <li key={c.id} className="inv-row">
              <div>
                <p className="inv-strong">{c.display_name}</p>
                <p className="inv-muted">{productCount(c.productCount)}</p>
              </div>
              <span className="inv-row-actions">
                <button type="button" className="btn" aria-label={`Rename ${c.display_name}`} onClick={() => setEditing({ category: c })}>
                  Rename
                </button>
                <button
                  type="button"
                  className="btn btn-danger"
                  aria-label={`Delete ${c.display_name}`}
                  disabled={busy}
                  onClick={() => (c.productCount > 0 ? setDeleting(c) : void remove(c))}
                >
                  Delete
                </button>
              </span>
            </li>
          ))}
        </ul>
      )}
      {editing !== null && (
        <CategoryDialog
          category={editing.category}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void invalidateTables(client, WRITTEN);
          }}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        title="Delete category?"
        description={
          deleting
            ? `${productCount(deleting.productCount)} still use "${deleting.display_name}". Deleting it won't remove or reassign those products, they'll show as Uncategorized until you give them a new category.`
            : ''
        }
        confirmLabel="Delete anyway"
        destructive
        busy={busy}
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </section>
  );
}

function CategoryDialog({ category, onClose, onSaved }: { category: CategoryRow | null; onClose: () => void; onSaved: () => void }) {
  const ids = useId();
  const errors = useFieldErrors();
  const suggestions = useCategorySuggestions(category === null);
  const [name, setName] = useState(category?.display_name ?? '');
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    try {
      if (category === null) await createCategory(name);
      else await renameCategory(category.id, name);
      onSaved();
    } catch (reason) {
      if (!errors.take(reason)) {
        const error = toBridgeError(reason);
        notify({
          kind: 'error',
          message: error.code === 'invalid_argument' ? error.message : category === null ? 'Failed to add category' : 'Failed to rename category',
        });
      }
    } finally {
      setBusy(false);
    }
  }

  const error = errors.errorFor('name');
  return (
    <Dialog as="form" noValidate labelledBy={`${ids}-title`} describedBy={`${ids}-text`} onSubmit={submit} onClose={onClose} dismissible={!busy}>
      <h2 id={`${ids}-title`} className="dialog-title">
        {category === null ? 'New Category' : 'Rename Category'}
      </h2>
      <p id={`${ids}-text`} className="dialog-description">
        {category === null ? 'Pick a suggestion or type your own.' : "Update this category's name."}
      </p>
      <div className="inv-field">
        <label htmlFor={`${ids}-name`}>Category name</label>
        <input
          id={`${ids}-name`}
          value={name}
          placeholder="e.g. Drugs"
          list={`${ids}-suggestions`}
          onChange={(e) => {
            setName(e.target.value);
            errors.clear('name');
          }}
          {...fieldErrorProps(`${ids}-name-error`, error)}
        />
        <datalist id={`${ids}-suggestions`}>
          {(suggestions.data ?? []).map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
        <FieldErrorText id={`${ids}-name-error`} message={error} />
      </div>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {category === null ? 'Add Category' : 'Save'}
        </button>
      </div>
    </Dialog>
  );
}
