// The product form (add and edit) in its sections. The pickers' entries, the
// store's fields and words come from the core; the core stores the product
// and refuses a bad value with the field it belongs to, which is shown
// beside that field. The form itself only asks the two questions it owns:
// a missing name, and prices or reorder levels left at 0.
import { useEffect, useId, useState, type ComponentType, type FormEvent, type ReactNode } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { Dialog } from '../../shared/dialog/Dialog';
import { FieldErrorText, fieldErrorProps, useFieldErrors } from '../../shared/forms/fieldErrors';
import { useStore } from '../../shared/session/storeContext';
import { Tooltip } from '../../shared/tooltip/Tooltip';
import {
  addCustomUnit,
  createProduct,
  updateProduct,
  useCategories,
  useFormSuggestions,
  useProductDetails,
  useUnitOptions,
  type ProductData,
  type ProductRow,
} from '../api/inventory';
import { currencySymbol } from '../common/format';
import { Picker } from './Picker';

/** A product chosen in the name box: the fields it fills. */
export interface PickedProduct {
  name: string;
  genericName?: string | null;
  manufacturer?: string | null;
  strength?: string | null;
  dosageForm?: string | null;
  categoryName?: string | null;
}

export interface ProductNameFieldProps {
  id: string;
  value: string;
  onChange: (text: string) => void;
  onPick: (product: PickedProduct) => void;
  invalid: boolean;
  describedBy?: string;
}

function PlainNameField({ id, value, onChange, invalid, describedBy }: ProductNameFieldProps) {
  return (
    <input
      id={id}
      value={value}
      autoComplete="off"
      onChange={(e) => onChange(e.target.value)}
      aria-invalid={invalid || undefined}
      aria-describedby={describedBy}
    />
  );
}

interface FormState {
  name: string;
  categoryName: string;
  strength: string;
  dosageForm: string;
  sellingPrice: string;
  reorderLevel: string;
  barcode: string;
  genericName: string;
  manufacturer: string;
  registrationNumber: string;
  requiresPrescription: boolean;
  isControlled: boolean;
  showOnline: boolean;
  bulkUnit: string;
  unitsPerBulk: string;
  baseUnit: string;
  isActive: boolean;
}

const NEW_PRODUCT: FormState = {
  name: '',
  categoryName: '',
  strength: '',
  dosageForm: '',
  sellingPrice: '0',
  reorderLevel: '0',
  barcode: '',
  genericName: '',
  manufacturer: '',
  registrationNumber: '',
  requiresPrescription: false,
  isControlled: false,
  showOnline: true,
  bulkUnit: '',
  unitsPerBulk: '1',
  baseUnit: 'Unit',
  isActive: true,
};

function fromProduct(data: ProductRow): FormState {
  return {
    name: data.display_name,
    categoryName: data.category_name === null ? '' : data.category_display_name,
    strength: data.strength ?? '',
    dosageForm: data.dosage_form ?? '',
    sellingPrice: String(data.selling_price ?? 0),
    reorderLevel: String(data.reorder_level ?? 0),
    barcode: data.barcode ?? '',
    genericName: data.generic_name ?? '',
    manufacturer: data.manufacturer ?? '',
    registrationNumber: data.nafdac_number ?? '',
    requiresPrescription: data.requires_prescription === 1,
    isControlled: data.is_controlled === 1,
    showOnline: data.show_online !== 0,
    bulkUnit: data.bulk_unit ?? '',
    unitsPerBulk: String(data.units_per_bulk ?? 1),
    baseUnit: data.base_unit || 'Unit',
    isActive: data.is_active !== 0,
  };
}

const orNull = (text: string) => (text.trim() === '' ? null : text);

// A typed number goes to the core as a number when it is one; otherwise as
// typed, so the core's refusal names the field.
function numberOrText(text: string): number {
  const value = text.trim() === '' ? 0 : Number(text);
  return (Number.isFinite(value) ? value : text) as number;
}

/** What the form sends: the fields of the product with the category as a name. */
export function productData(form: FormState): ProductData {
  const perBulk = Number(form.unitsPerBulk);
  return {
    name: form.name,
    generic_name: orNull(form.genericName),
    category_id: orNull(form.categoryName.trim()),
    nafdac_number: orNull(form.registrationNumber),
    strength: orNull(form.strength),
    dosage_form: orNull(form.dosageForm),
    manufacturer: orNull(form.manufacturer),
    selling_price: numberOrText(form.sellingPrice),
    reorder_level: numberOrText(form.reorderLevel),
    barcode: orNull(form.barcode),
    base_unit: form.baseUnit.trim() === '' ? 'Unit' : form.baseUnit,
    bulk_unit: orNull(form.bulkUnit),
    // Anything that is not a number counts as one unit per bulk; a fraction goes on to be refused.
    units_per_bulk: form.unitsPerBulk.trim() === '' || !Number.isFinite(perBulk) ? 1 : perBulk,
    is_active: form.isActive ? 1 : 0,
    show_online: form.showOnline ? 1 : 0,
    requires_prescription: form.requiresPrescription ? 1 : 0,
    is_controlled: form.isControlled ? 1 : 0,
  };
}

/** The "Missing details" question, or null when price and reorder level are both set. */
export function missingDetailsText(data: ProductData): string | null {
  const missing = [data.selling_price === 0 ? 'Selling Price' : null, data.reorder_level === 0 ? 'Reorder Level' : null].filter(
    (x): x is string => x !== null,
  );
  if (missing.length === 0) return null;
  const many = missing.length > 1;
  return `${missing.join(' and ')} ${many ? 'are' : 'is'} not set. You can add ${many ? 'these' : 'this'} later, but stock alerts and sales may not work as expected until you do. Continue anyway?`;
}

export interface AddProductDialogProps {
  /** Null adds a product; an id edits that one. */
  productId: string | null;
  NameField?: ComponentType<ProductNameFieldProps> | undefined;
  onClose: () => void;
  onSaved?: (id: string) => void;
}

export function AddProductDialog({ productId, NameField = PlainNameField, onClose, onSaved }: AddProductDialogProps) {
  const { t, usesPrescriptions, currency } = useStore();
  const suggestions = useFormSuggestions();
  const unitOptions = useUnitOptions();
  const categories = useCategories();
  const existing = useProductDetails(productId);
  const ids = useId();
  const errors = useFieldErrors();
  const [form, setForm] = useState<FormState>(NEW_PRODUCT);
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(productId !== null);
  const [question, setQuestion] = useState<{ kind: 'name' } | { kind: 'missing'; text: string; another: boolean } | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (productId !== null && existing.data !== undefined && loadedFor !== productId) {
      setForm(fromProduct(existing.data.product));
      setLoadedFor(productId);
    }
  }, [productId, existing.data, loadedFor]);

  const product = t('product');
  const editing = productId !== null;
  const o = suggestions.data;
  const pharmacy = usesPrescriptions;
  const categoryWord = t('category');
  const categoryLabel = pharmacy && categoryWord === 'Therapeutic Class' ? 'Therapeutic Class / Drug Category' : categoryWord;

  const set = <K extends keyof FormState>(key: K, value: FormState[K], field?: string) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (field) errors.clear(field);
  };
  // The core may name a field by its column or by its argument name.
  const errorOf = (column: string, camel: string) => errors.errorFor(column) ?? errors.errorFor(camel);

  async function save(another: boolean) {
    const data = productData(form);
    setSaving(true);
    try {
      const id = editing ? (await updateProduct(productId, data), productId) : (await createProduct(data)).id;
      notify({ kind: 'success', message: `${product} ${editing ? 'updated' : 'added'} successfully` });
      onSaved?.(id);
      if (another) {
        setForm(NEW_PRODUCT);
        errors.clear();
      } else onClose();
    } catch (reason) {
      if (!errors.take(reason)) {
        const error = toBridgeError(reason);
        notify({ kind: 'error', message: error.code === 'internal' ? `Failed to save ${product.toLowerCase()}.` : error.message });
      }
    } finally {
      setSaving(false);
    }
  }

  function submit(event: FormEvent, another = false) {
    event.preventDefault();
    if (saving) return;
    if (form.name.trim() === '') {
      setQuestion({ kind: 'name' });
      return;
    }
    const missing = missingDetailsText(productData(form));
    if (missing !== null) {
      setQuestion({ kind: 'missing', text: missing, another });
      return;
    }
    void save(another);
  }

  async function newUnit(key: 'bulkUnit' | 'baseUnit', text: string) {
    try {
      await addCustomUnit(text);
      set(key, text.trim());
      void unitOptions.refetch();
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }

  const title = editing ? `Edit ${product}` : `Add New ${product}`;
  const description = editing
    ? `Update the details for ${existing.data?.product.display_name ?? ''}. All fields marked with * are required.`
    : `Enter the details for the new ${product.toLowerCase()}. All fields marked with * are required.`;
  const units = unitOptions.data?.units ?? [];
  const conversion =
    form.bulkUnit.trim() !== '' && form.baseUnit.trim() !== '' && form.unitsPerBulk.trim() !== ''
      ? `1 ${form.bulkUnit} = ${form.unitsPerBulk} ${form.baseUnit}${Number(form.unitsPerBulk) === 1 ? '' : 's'}`
      : null;

  return (
    <>
      <Dialog
        as="form"
        noValidate
        labelledBy={`${ids}-title`}
        describedBy={`${ids}-description`}
        className="inv-form-dialog"
        onSubmit={(e) => submit(e)}
        onClose={onClose}
        dismissible={!saving && question === null}
      >
        <h2 id={`${ids}-title`} className="dialog-title">
          {title}
        </h2>
        <p id={`${ids}-description`} className="dialog-description">
          {description}
        </p>

        <fieldset className="inv-section">
          <legend>Basic Information</legend>
          <Field id={`${ids}-name`} label={`${product} Name *`} error={errorOf('name', 'name')}>
            <NameField
              id={`${ids}-name`}
              value={form.name}
              invalid={errorOf('name', 'name') !== undefined}
              describedBy={errorOf('name', 'name') !== undefined ? `${ids}-name-error` : undefined}
              onChange={(text) => {
                set('name', text, 'name');
                if (text === '') setForm((f) => ({ ...f, name: '', genericName: '', manufacturer: '', strength: '', dosageForm: '' }));
              }}
              onPick={(p) =>
                setForm((f) => ({
                  ...f,
                  name: p.name,
                  genericName: p.genericName ?? '',
                  manufacturer: p.manufacturer ?? '',
                  strength: p.strength ?? '',
                  dosageForm: p.dosageForm ?? '',
                  categoryName: p.categoryName ? p.categoryName : f.categoryName,
                }))
              }
            />
          </Field>
          <Field
            id={`${ids}-category`}
            label={categoryLabel}
            tooltip={pharmacy ? 'What type of medicine is this? E.g., Pain Relief, Antibiotic, Vitamin.' : undefined}
            error={errorOf('category_id', 'categoryId')}
          >
            <Picker
              id={`${ids}-category`}
              value={form.categoryName}
              placeholder="Select or type category"
              options={(categories.data ?? []).map((c) => c.display_name)}
              emptyText="No categories yet - type a name to create your first one."
              createLabel={(text) => `Create "${text}"`}
              onChange={(text) => set('categoryName', text, 'category_id')}
            />
          </Field>
          <Field id={`${ids}-strength`} label="Strength / Size">
            <Picker id={`${ids}-strength`} value={form.strength} options={o?.strengths ?? []} onChange={(text) => set('strength', text)} />
          </Field>
          {pharmacy && (
            <Field id={`${ids}-form`} label="Dosage Form">
              <Picker id={`${ids}-form`} value={form.dosageForm} options={o?.dosageForms ?? []} onChange={(text) => set('dosageForm', text)} />
            </Field>
          )}
          <Field id={`${ids}-price`} label={`Selling Price (${currencySymbol(currency)})`} error={errorOf('selling_price', 'sellingPrice')}>
            <input
              id={`${ids}-price`}
              inputMode="decimal"
              value={form.sellingPrice}
              onChange={(e) => set('sellingPrice', e.target.value, 'selling_price')}
              {...fieldErrorProps(`${ids}-price-error`, errorOf('selling_price', 'sellingPrice'))}
            />
          </Field>
          <Field
            id={`${ids}-reorder`}
            label={`Reorder Level (in ${form.baseUnit || 'Unit'}s)`}
            tooltip="Always entered in base units (see Packaging & Units below), not bulk units. You'll be alerted when stock falls to or below this number."
            error={errorOf('reorder_level', 'reorderLevel')}
          >
            <input
              id={`${ids}-reorder`}
              inputMode="numeric"
              value={form.reorderLevel}
              onChange={(e) => set('reorderLevel', e.target.value, 'reorder_level')}
              {...fieldErrorProps(`${ids}-reorder-error`, errorOf('reorder_level', 'reorderLevel'))}
            />
          </Field>
          <Field id={`${ids}-barcode`} label="Barcode (Optional)" error={errorOf('barcode', 'barcode')}>
            <input id={`${ids}-barcode`} value={form.barcode} onChange={(e) => set('barcode', e.target.value, 'barcode')} />
          </Field>
        </fieldset>

        <fieldset className="inv-section">
          <legend>
            <button type="button" className="inv-disclosure" aria-expanded={detailsOpen} onClick={() => setDetailsOpen((v) => !v)}>
              Additional Details (Optional)
            </button>
          </legend>
          {detailsOpen && (
            <>
              {pharmacy && (
                <Field id={`${ids}-generic`} label="Generic Name">
                  <Picker id={`${ids}-generic`} value={form.genericName} options={o?.generics ?? []} onChange={(text) => set('genericName', text)} />
                </Field>
              )}
              <Field id={`${ids}-maker`} label="Manufacturer">
                <Picker id={`${ids}-maker`} value={form.manufacturer} options={o?.manufacturers ?? []} onChange={(text) => set('manufacturer', text)} />
              </Field>
              <Field id={`${ids}-reg`} label={t('registration_number')} error={errorOf('nafdac_number', 'nafdacNumber')}>
                <input id={`${ids}-reg`} value={form.registrationNumber} onChange={(e) => set('registrationNumber', e.target.value, 'nafdac_number')} />
              </Field>
              {pharmacy && (
                <>
                  <Switch label="Requires Prescription (Rx)" checked={form.requiresPrescription} onChange={(v) => set('requiresPrescription', v)} />
                  <Switch label="Controlled Substance" checked={form.isControlled} onChange={(v) => set('isControlled', v)} />
                </>
              )}
              <Switch
                label="Show Online"
                hint="List this product on your online store (also requires Online Store enabled in Settings)"
                checked={form.showOnline}
                onChange={(v) => set('showOnline', v)}
              />
            </>
          )}
        </fieldset>

        <fieldset className="inv-section">
          <legend>Packaging &amp; Units</legend>
          <p className="inv-muted inv-small">
            You buy in bulk (e.g., Carton) but sell and track stock in base units (e.g., Tablet). Reorder level, stock counts, and sales are
            always in base units. This section just defines the conversion.
          </p>
          <Field id={`${ids}-bulk`} label="Bulk Unit (purchasing)" tooltip="The unit you order from suppliers in, e.g. Carton, Box, Pack." error={errorOf('bulk_unit', 'bulkUnit')}>
            <Picker
              id={`${ids}-bulk`}
              value={form.bulkUnit}
              options={units}
              createLabel={(text) => `Add "${text}" as a new unit`}
              onCreate={(text) => void newUnit('bulkUnit', text)}
              onChange={(text) => set('bulkUnit', text, 'bulk_unit')}
            />
          </Field>
          <Field id={`${ids}-per-bulk`} label="Contains how many base units?" error={errorOf('units_per_bulk', 'unitsPerBulk')}>
            <span className="inv-inline">
              <span aria-hidden="true">1 {form.bulkUnit.trim() || 'Bulk'} =</span>
              <input
                id={`${ids}-per-bulk`}
                inputMode="numeric"
                value={form.unitsPerBulk}
                onChange={(e) => set('unitsPerBulk', e.target.value, 'units_per_bulk')}
                {...fieldErrorProps(`${ids}-per-bulk-error`, errorOf('units_per_bulk', 'unitsPerBulk'))}
              />
            </span>
          </Field>
          <Field
            id={`${ids}-base`}
            label="Base Unit (selling & stock)"
            tooltip="The smallest unit you sell, e.g. Tablet, Capsule, Softgel. Stock levels and Reorder Level are always shown in this unit."
            error={errorOf('base_unit', 'baseUnit')}
          >
            <Picker
              id={`${ids}-base`}
              value={form.baseUnit}
              options={units}
              createLabel={(text) => `Add "${text}" as a new unit`}
              onCreate={(text) => void newUnit('baseUnit', text)}
              onChange={(text) => set('baseUnit', text, 'base_unit')}
            />
          </Field>
          {conversion !== null && <p className="inv-conversion">{conversion}</p>}
        </fieldset>

        <div className="dialog-actions">
          <button type="button" className="btn" onClick={onClose} disabled={saving}>
            Cancel
          </button>
          <button type="button" className="btn" disabled={saving} onClick={(e) => submit(e, true)}>
            {editing ? 'Update & Add Another' : 'Save & Add Another'}
          </button>
          <button type="submit" className="btn btn-primary" disabled={saving} aria-busy={saving || undefined}>
            {editing ? `Update ${product}` : `Save ${product}`}
          </button>
        </div>
      </Dialog>
      <ConfirmDialog
        open={question?.kind === 'name'}
        title="Validation Error"
        description="Please enter a name"
        confirmLabel="OK"
        onConfirm={() => setQuestion(null)}
        onCancel={() => setQuestion(null)}
      />
      <ConfirmDialog
        open={question?.kind === 'missing'}
        title="Missing details"
        description={question?.kind === 'missing' ? question.text : ''}
        confirmLabel="Continue Anyway"
        onConfirm={() => {
          const another = question?.kind === 'missing' && question.another;
          setQuestion(null);
          void save(another);
        }}
        onCancel={() => setQuestion(null)}
      />
    </>
  );
}

function Field({ id, label, tooltip, error, children }: { id: string; label: string; tooltip?: string | undefined; error?: string | undefined; children: ReactNode }) {
  return (
    <div className="inv-field">
      <span className="inv-label-row">
        <label htmlFor={id}>{label}</label>
        {tooltip !== undefined && (
          <Tooltip content={tooltip}>
            <button type="button" className="inv-hint" aria-label={`About ${label}`}>
              ⓘ
            </button>
          </Tooltip>
        )}
      </span>
      {children}
      <FieldErrorText id={`${id}-error`} message={error} />
    </div>
  );
}

function Switch({ label, hint, checked, onChange }: { label: string; hint?: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label className="inv-switch">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        {label}
        {hint !== undefined && <span className="inv-muted inv-small"> {hint}</span>}
      </span>
    </label>
  );
}
