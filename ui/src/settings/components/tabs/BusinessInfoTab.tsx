// The Business Info tab: the business vertical (store type), the account's
// contact specialist, the business identity with its logo, and the public
// storefront settings. The identity and storefront fields are read-only
// until the pencil is pressed and are saved together; a changed storefront
// address is checked with the cloud first (the core refuses a taken one).
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { useLocation } from 'react-router-dom';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { useBusyAction } from '../../../shared/a11y/busy';
import { useEditFocus } from '../../../shared/a11y/focus';
import { SubmitForm } from '../../../shared/forms/SubmitForm';
import { FieldErrorText, useFieldErrors } from '../../../shared/forms/fieldErrors';
import { useAuth, useHasPermission } from '../../../shared/session/authContext';
import { useStore } from '../../../shared/session/storeContext';
import { useContactSpecialist } from '../../api/account';
import { saveBusinessInfo, storeContextKey } from '../../api/storeProfile';
import { useStoreView } from '../StoreProvider';
import { Card, SwitchRow, TextField, ValueRow } from '../widgets';

export const STOREFRONT_BASE = 'https://shop.kelvane.app';
export const MAX_LOGO_BYTES = 1048576;
export const HIGHLIGHT_MS = 3000;

const VERTICALS = [
  { value: 'pharmacy', label: 'Pharmacy' },
  { value: 'grocery', label: 'Grocery' },
  { value: 'supermarket', label: 'Supermarket' },
  { value: 'general', label: 'General' },
];

const capitalised = (type: string) => type.charAt(0).toUpperCase() + type.slice(1);

interface Draft {
  name: string;
  address: string;
  phone: string;
  email: string;
  registration_number: string;
  tax_number: string;
  store_slug: string;
  pcn_license: string;
  online_store_enabled: boolean;
  loyalty_program_enabled: boolean;
  show_retail_suggestions: boolean;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function readFileAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'));
    reader.readAsDataURL(file);
  });
}

export function BusinessInfoTab() {
  const { storeType, storeProfile, settings, updateStoreProfile } = useStore();
  const { user } = useAuth();
  const view = useStoreView();
  const queryClient = useQueryClient();
  const canManageOnline = useHasPermission('manage_online_store');
  const [draft, setDraft] = useState<Draft | null>(null);
  const [slugEditing, setSlugEditing] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);
  const fieldErrors = useFieldErrors();
  const pharmacy = storeType === 'pharmacy';
  const showStorefront = canManageOnline || pharmacy;
  const editing = draft !== null;
  const { editRef, formRef } = useEditFocus<HTMLDivElement>(editing);

  function flag(key: string): boolean {
    return settings?.[key] === 1;
  }

  function startEditing() {
    setDraft({
      name: text(storeProfile?.name),
      address: text(storeProfile?.address),
      phone: text(storeProfile?.phone),
      email: text(storeProfile?.email),
      registration_number: text(storeProfile?.registration_number),
      tax_number: text(storeProfile?.tax_number),
      store_slug: text(storeProfile?.store_slug),
      pcn_license: text(storeProfile?.pcn_license),
      online_store_enabled: flag('online_store_enabled'),
      loyalty_program_enabled: flag('loyalty_program_enabled'),
      show_retail_suggestions: flag('show_retail_suggestions'),
    });
    setSlugEditing(false);
    fieldErrors.clear();
  }

  const set = <K extends keyof Draft>(key: K) => (value: Draft[K]) => {
    fieldErrors.clear(key);
    setDraft((d) => (d ? { ...d, [key]: value } : d));
  };

  const saving = useBusyAction(async () => {
    if (draft === null) return;
    try {
      const next = await saveBusinessInfo({
        name: draft.name,
        address: draft.address,
        phone: draft.phone,
        email: draft.email,
        store_slug: draft.store_slug,
        pcn_license: draft.pcn_license,
        registration_number: draft.registration_number,
        tax_number: draft.tax_number,
        show_retail_suggestions: draft.show_retail_suggestions ? 1 : 0,
        online_store_enabled: draft.online_store_enabled ? 1 : 0,
        loyalty_program_enabled: draft.loyalty_program_enabled ? 1 : 0,
      });
      queryClient.setQueryData(storeContextKey(user?.id ?? null), next);
      notify({ kind: 'success', message: 'Store profile updated' });
      setDraft(null);
      fieldErrors.clear();
    } catch (reason) {
      if (!fieldErrors.take(reason)) notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  });

  async function switchVertical(type: string) {
    try {
      await updateStoreProfile({ store_type: type });
      notify({ kind: 'success', message: `Switched to ${capitalised(type)} mode` });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }

  async function onLogoChosen(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    fieldErrors.clear('logo_url');
    if (file.size > MAX_LOGO_BYTES) {
      fieldErrors.set('logo_url', 'Logo file too large. Max 1MB.');
      return;
    }
    try {
      await updateStoreProfile({ logo_url: await readFileAsDataUrl(file) });
      notify({ kind: 'success', message: 'Logo updated successfully' });
    } catch (reason) {
      if (!fieldErrors.take(reason)) notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }

  async function removeLogo() {
    try {
      await updateStoreProfile({ logo_url: '' });
      notify({ kind: 'success', message: 'Logo removed' });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }

  function editSlug() {
    const lockedUntil = view?.slugLockedUntil ?? null;
    if (lockedUntil !== null) {
      notify({
        kind: 'warning',
        message: `You can change your storefront URL once every 6 months. You'll be able to change it again on ${lockedUntil} — contact support if you need it sooner.`,
      });
      return;
    }
    setSlugEditing(true);
  }

  async function copyLink(slug: string) {
    try {
      await navigator.clipboard.writeText(`${STOREFRONT_BASE}/${slug}`);
      notify({ kind: 'success', message: 'Store link copied!' });
    } catch {
      notify({ kind: 'error', message: 'The link could not be copied.' });
    }
  }

  const logo = text(storeProfile?.logo_url);
  const slug = editing ? draft.store_slug : text(storeProfile?.store_slug);

  return (
    <SubmitForm className="settings-stack" onSubmit={() => void saving.run()} busy={saving.busy}>
      <Card title="Business Vertical" description="Switching modes changes the terminology and active modules.">
        <div className="vertical-buttons" role="group" aria-label="Business Vertical">
          {VERTICALS.map((v) => (
            <button
              key={v.value}
              type="button"
              className={storeType === v.value ? 'btn btn-primary' : 'btn'}
              aria-pressed={storeType === v.value}
              onClick={() => void switchVertical(v.value)}
            >
              {v.label}
            </button>
          ))}
        </div>
      </Card>

      <ContactSpecialistCard />

      <Card
        title="Business Information"
        description="Your business identity, shown on receipts, reports, and your public storefront."
        actions={
          !editing && (
            <button ref={editRef} type="button" className="btn" aria-label="Edit business information" onClick={startEditing}>
              {'\u270E'}
            </button>
          )
        }
      >
        {editing ? (
          <div ref={formRef} className="settings-form two-columns">
            <TextField label="Business Name" value={draft.name} onChange={set('name')} error={fieldErrors.errorFor('name')} />
            <TextField label="Address" value={draft.address} onChange={set('address')} error={fieldErrors.errorFor('address')} />
            <TextField label="Phone Number" value={draft.phone} onChange={set('phone')} error={fieldErrors.errorFor('phone')} type="tel" />
            <TextField label="Email" value={draft.email} onChange={set('email')} error={fieldErrors.errorFor('email')} type="email" />
            <TextField
              label="Business Registration / CAC Number"
              value={draft.registration_number}
              onChange={set('registration_number')}
              error={fieldErrors.errorFor('registration_number')}
              help="Your business's official registration number (e.g. CAC in Nigeria). Not the same as a per-product regulatory number like NAFDAC."
            />
            <TextField
              label="Tax / VAT Number"
              value={draft.tax_number}
              onChange={set('tax_number')}
              error={fieldErrors.errorFor('tax_number')}
              help="Shown on the Tax Invoice receipt variant, for customers who need a formal VAT/tax document."
            />
          </div>
        ) : (
          <dl className="value-list">
            <ValueRow label="Business Name" value={text(storeProfile?.name)} />
            <ValueRow label="Address" value={text(storeProfile?.address)} />
            <ValueRow label="Phone Number" value={text(storeProfile?.phone)} />
            <ValueRow label="Email" value={text(storeProfile?.email)} />
            <ValueRow label="Business Registration / CAC Number" value={text(storeProfile?.registration_number)} />
            <ValueRow label="Tax / VAT Number" value={text(storeProfile?.tax_number)} />
          </dl>
        )}
        <div className="logo-row">
          <div>
            <span className="settings-field-label">Business Logo</span>
            <p className="field-help">Shown on receipts and your public storefront (if enabled below).</p>
          </div>
          {logo !== '' && <img className="logo-preview" src={logo} alt="Business logo" />}
          <div className="logo-actions">
            <button type="button" className="btn" onClick={() => fileRef.current?.click()}>
              {logo === '' ? 'Upload Logo' : 'Change Logo'}
            </button>
            {logo !== '' && (
              <button type="button" className="btn btn-ghost" onClick={() => void removeLogo()}>
                Remove Logo
              </button>
            )}
            <span className="field-help" id="logo-help">
              SVG, PNG or JPG (Max 1MB)
            </span>
            <FieldErrorText id="logo-error" message={fieldErrors.errorFor('logo_url')} />
            <input
              ref={fileRef}
              type="file"
              accept="image/svg+xml,image/png,image/jpeg"
              className="sr-only"
              aria-label="Logo file"
              aria-describedby="logo-help logo-error"
              tabIndex={-1}
              onChange={(e) => void onLogoChosen(e)}
            />
          </div>
        </div>
      </Card>

      {showStorefront && (
        <Card title="Store Profile" description="This store's public storefront settings.">
          <div className="slug-row">
            <span className="settings-field-label">Store URL Slug</span>
            {editing && slugEditing ? (
              <div className="slug-edit">
                <span className="slug-base">{STOREFRONT_BASE}/</span>
                <input
                  aria-label="Store URL Slug"
                  value={draft.store_slug}
                  aria-invalid={fieldErrors.errorFor('store_slug') !== undefined ? true : undefined}
                  aria-describedby="store-slug-error"
                  onChange={(e) => set('store_slug')(e.target.value)}
                />
              </div>
            ) : (
              <div className="slug-view">
                <code>{slug !== '' ? `${STOREFRONT_BASE}/${slug}` : 'Not set'}</code>
                {slug !== '' && (
                  <button type="button" className="btn btn-ghost" onClick={() => void copyLink(slug)}>
                    Copy link
                  </button>
                )}
                {editing && (
                  <button type="button" className="btn btn-ghost" aria-label="Edit Store URL Slug" onClick={editSlug}>
                    {'\u270E'}
                  </button>
                )}
              </div>
            )}
            <FieldErrorText id="store-slug-error" message={fieldErrors.errorFor('store_slug')} />
          </div>
          <SwitchRow
            label="Enable Online Store"
            description='When off, your storefront link is unreachable. Products also need "Show Online" turned on individually.'
            checked={editing ? draft.online_store_enabled : flag('online_store_enabled')}
            disabled={!editing}
            onChange={set('online_store_enabled')}
          />
          <SwitchRow
            label="Enable Loyalty Program"
            description="When off, points stop earning and the Redeem Reward option disappears from POS checkout. Tiers and rewards below stay configured for whenever you turn it back on."
            checked={editing ? draft.loyalty_program_enabled : flag('loyalty_program_enabled')}
            disabled={!editing}
            onChange={set('loyalty_program_enabled')}
          />
          {pharmacy && (
            <>
              {editing ? (
                <TextField label="PCN License Number" value={draft.pcn_license} onChange={set('pcn_license')} error={fieldErrors.errorFor('pcn_license')} />
              ) : (
                <dl className="value-list">
                  <ValueRow label="PCN License Number" value={text(storeProfile?.pcn_license)} />
                </dl>
              )}
              <SwitchRow
                label="Include Retail Items in Suggestions"
                description="Show retail items (provisions, cosmetics, etc.) in product suggestions"
                checked={editing ? draft.show_retail_suggestions : flag('show_retail_suggestions')}
                disabled={!editing}
                onChange={set('show_retail_suggestions')}
              />
            </>
          )}
        </Card>
      )}

      {editing && (
        <div className="settings-form-actions sticky-actions">
          <button type="button" className="btn" onClick={() => !saving.busy && setDraft(null)}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" {...saving.busyProps}>
            Save Changes
          </button>
        </div>
      )}
    </SubmitForm>
  );
}

function ContactSpecialistCard() {
  const specialist = useContactSpecialist(true).data ?? null;
  const { hash } = useLocation();
  const [highlighted, setHighlighted] = useState(false);

  useEffect(() => {
    if (hash !== '#contact-specialist' || specialist === null) return;
    document.getElementById('contact-specialist')?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    setHighlighted(true);
    const timer = setTimeout(() => setHighlighted(false), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [hash, specialist]);

  if (specialist === null) return null;
  return (
    <Card
      id="contact-specialist"
      highlighted={highlighted}
      title="Your Contact Specialist"
      description="Reach out directly if you run into any issues with your account."
    >
      <div className="specialist">
        <span className="user-avatar-sm" aria-hidden="true">
          {specialist.initials}
        </span>
        <div>
          <p className="specialist-name">{specialist.name}</p>
          {specialist.email !== null && <p className="specialist-email">{specialist.email}</p>}
        </div>
        <div className="specialist-actions">
          {specialist.callLink !== null ? (
            <>
              <a className="btn" href={specialist.callLink}>
                Call
              </a>
              {specialist.whatsappLink !== null && (
                <a className="btn" href={specialist.whatsappLink} target="_blank" rel="noreferrer">
                  WhatsApp
                </a>
              )}
            </>
          ) : (
            specialist.emailLink !== null && (
              <a className="btn" href={specialist.emailLink}>
                Email
              </a>
            )
          )}
        </div>
      </div>
    </Card>
  );
}
