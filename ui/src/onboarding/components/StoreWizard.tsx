// The first-run store wizard over the dashboard: the business type, then
// the store's name, place and phone. Whether it opens is the core's answer
// (a fresh, unlinked store and an administrator signed in); the page adds
// only where it may appear (not over the sign-in and set-up pages) and that
// closing it hides it until the next page load.
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { useLocation } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { toBridgeError } from '../../lib/errors';
import { busyProps } from '../../shared/a11y/busy';
import { FieldErrorText } from '../../shared/forms/fieldErrors';
import { notify } from '../../lib/notices';
import { useAuth } from '../../shared/session/authContext';
import { useStore } from '../../shared/session/storeContext';
import { finishStoreWizard, storeWizardStateKey, useStoreWizardState, type StoreWizardFields } from '../api/storeWizard';
import { TextField } from './fields';
import { Dialog } from '../../shared/dialog/Dialog';
import './onboarding.css';

const OUTSIDE_PATHS = new Set(['/', '/login', '/setup', '/register']);

export function StoreWizard() {
  const { pathname } = useLocation();
  const auth = useAuth();
  const state = useStoreWizardState(!OUTSIDE_PATHS.has(pathname) && auth.isAuthenticated && !auth.isLocked);
  const [closed, setClosed] = useState(false);
  if (closed || OUTSIDE_PATHS.has(pathname) || !state.data?.show) return null;
  return <WizardDialog onClose={() => setClosed(true)} />;
}

function WizardDialog({ onClose }: { onClose: () => void }) {
  const state = useStoreWizardState(true).data!;
  const store = useStore();
  const queryClient = useQueryClient();
  const titleId = useId();
  const firstRef = useRef<HTMLElement | null>(null);
  const [page, setPage] = useState<1 | 2>(1);
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [fields, setFields] = useState<StoreWizardFields>({
    storeType: state.profile.store_type,
    name: state.profile.name,
    location: state.profile.location,
    address: state.profile.address,
    phone: state.profile.phone,
    showRetailSuggestions: state.profile.show_retail_suggestions,
  });
  const set = (key: keyof StoreWizardFields) => (value: string | boolean) => setFields((f) => ({ ...f, [key]: value }));

  useEffect(() => {
    firstRef.current?.focus();
  }, [page]);

  async function onSubmit(event: FormEvent) {
    event.preventDefault();
    if (page === 1) {
      setPage(2);
      return;
    }
    if (busy) return;
    setBusy(true);
    try {
      const answer = await finishStoreWizard(fields);
      if (answer.status === 'invalid') {
        setErrors(answer.errors);
        // The business type is chosen on the first page: show its refusal there.
        if (answer.errors.storeType !== undefined) setPage(1);
        return;
      }
      notify({ kind: 'success', message: answer.message });
      await Promise.all([store.refetch(), queryClient.invalidateQueries({ queryKey: storeWizardStateKey })]);
      onClose();
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to save the store profile' });
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog as="form" className="store-wizard" labelledBy={titleId} onSubmit={(e) => void onSubmit(e)} onClose={onClose} dismissible={!busy} noValidate>
      <h2 id={titleId} className="dialog-title">
        Welcome to Kelvane
      </h2>
      <p className="dialog-description">Let's customize the platform for your business.</p>
      {page === 1 ? (
        <fieldset className="field">
          <legend className="field-label">Choose your business type</legend>
          <div className="store-wizard-types">
            {state.businessTypes.map((type, index) => (
              <button
                key={type.value}
                type="button"
                className="btn"
                aria-pressed={fields.storeType === type.value}
                ref={index === 0 ? (el) => void (firstRef.current = el) : undefined}
                onClick={() => set('storeType')(type.value)}
              >
                {type.label}
              </button>
            ))}
          </div>
          <FieldErrorText id={`${titleId}-type-error`} message={errors.storeType || undefined} />
        </fieldset>
      ) : (
        <>
          <TextField label="Store Name" value={fields.name} onChange={set('name')} error={errors.name} inputRef={(el) => void (firstRef.current = el)} />
          <TextField label="City / State" value={fields.location} onChange={set('location')} error={errors.location} />
          <TextField label="Contact Phone" type="tel" value={fields.phone} onChange={set('phone')} error={errors.phone} />
          <TextField label="Physical Address" value={fields.address} onChange={set('address')} error={errors.address} />
          {fields.storeType === 'pharmacy' && (
            <label className="field setup-switch">
              <span className="field-label">Include Retail Suggestions</span>
              <input
                type="checkbox"
                role="switch"
                checked={fields.showRetailSuggestions}
                onChange={(e) => set('showRetailSuggestions')(e.target.checked)}
              />
              <span className="setup-note">Show retail items (e.g. provisions, cosmetics) alongside product suggestions</span>
            </label>
          )}
        </>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-ghost" onClick={() => !busy && onClose()} {...(busy ? { 'aria-disabled': true } : {})}>
          Close
        </button>
        {page === 2 && (
          <button type="button" className="btn" onClick={() => !busy && setPage(1)} {...(busy ? { 'aria-disabled': true } : {})}>
            Back
          </button>
        )}
        <button type="submit" className="btn btn-primary" {...busyProps(busy)}>
          {page === 1 ? 'Next' : 'Finish Setup'}
        </button>
      </div>
    </Dialog>
  );
}
