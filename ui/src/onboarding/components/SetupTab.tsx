// The Setup tab of the sign-in page: the cards that take an empty device to
// a signed-in administrator (a new business with its cloud account, a store
// on this device only, the cloud account's store, or a backup file), and the
// wipe dialog when the device already holds another store. Every decision
// (checks, who may wipe, which store) is the core's answer; the cards show
// it, with each field's message beside the field.
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { useAuth } from '../../shared/session/authContext';
import { cloudRestore } from '../api/cloudRestore';
import { confirmWipe, keepCurrentStore } from '../api/confirmWipe';
import { useDeviceSetupState } from '../api/deviceSetupState';
import { registerBusiness } from '../api/registerBusiness';
import { restoreBackup } from '../api/restoreBackup';
import { selectCloudStore } from '../api/selectCloudStore';
import { startOffline } from '../api/startOffline';
import type { FirstAdminFields, Option, SetupAnswer } from '../api/types';
import { PinEntry, SelectField, SubmitButton, TextField, type PinField } from './fields';
import { WipeDialog, type WipeRequest } from './WipeDialog';
import './onboarding.css';

export const SETUP_STEPS = ['welcome', 'register', 'offline', 'cloud', 'backup', 'syncing', 'select-store'] as const;
export type SetupStep = (typeof SETUP_STEPS)[number];
export const RESTORE_RELOAD_MS = 1000;

const FALLBACK_TYPES: Option[] = [{ value: 'pharmacy', label: 'Pharmacy' }];

export function setupPath(step: SetupStep): string {
  return step === 'welcome' ? '/login?tab=setup' : `/login?tab=setup&step=${step}`;
}

type Errors = Record<string, string>;

export interface SetupTabProps {
  step: string;
  Pin: PinField;
}

export function SetupTab({ step: requested, Pin }: SetupTabProps) {
  const step: SetupStep = (SETUP_STEPS as readonly string[]).includes(requested) ? (requested as SetupStep) : 'welcome';
  const navigate = useNavigate();
  const auth = useAuth();
  const queryClient = useQueryClient();
  const device = useDeviceSetupState();
  const [wipe, setWipe] = useState<WipeRequest | null>(null);
  const [wiping, setWiping] = useState(false);
  const [cloudStores, setCloudStores] = useState<Array<{ id: string; name: string }>>([]);
  const [syncMessage, setSyncMessage] = useState('');
  const go = (next: SetupStep) => navigate(setupPath(next));

  /** Follows the core's answer; returns the field errors to show, if any. */
  async function follow(answer: SetupAnswer): Promise<Errors | null> {
    switch (answer.status) {
      case 'invalid':
        return answer.errors;
      case 'confirmWipe':
        setWipe({ wording: answer.wording, storeName: answer.storeName, unfinishedCount: answer.unfinishedCount });
        return null;
      case 'selectStore':
        setCloudStores(answer.stores);
        go('select-store');
        return null;
      case 'sync':
        setSyncMessage(answer.message);
        go('syncing');
        return null;
      case 'done':
        notify({ kind: 'success', message: answer.message });
        await queryClient.invalidateQueries();
        await auth.refresh();
        navigate('/dashboard');
        return null;
    }
  }

  async function onConfirmWipe() {
    setWiping(true);
    try {
      const answer = await confirmWipe();
      setWipe(null);
      await follow(answer);
    } catch (reason) {
      setWipe(null);
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to clear database for new store' });
    } finally {
      setWiping(false);
    }
  }

  async function onKeep() {
    setWipe(null);
    try {
      await keepCurrentStore();
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      await auth.refresh();
    }
  }

  const back: SetupStep | 'login' | null =
    step === 'syncing' ? null : step === 'welcome' ? 'login' : step === 'select-store' ? 'cloud' : 'welcome';
  const types = device.data?.storeTypes ?? FALLBACK_TYPES;

  let card: ReactNode;
  switch (step) {
    case 'welcome':
      card = <WelcomeCard />;
      break;
    case 'register':
      card = <RegisterCard Pin={Pin} types={types} follow={follow} />;
      break;
    case 'offline':
      card = <OfflineCard Pin={Pin} types={types} follow={follow} />;
      break;
    case 'cloud':
      card = <CloudCard follow={follow} />;
      break;
    case 'select-store':
      card = <SelectStoreCard stores={cloudStores} follow={follow} onBack={() => go('cloud')} />;
      break;
    case 'syncing':
      card = <SyncingCard message={syncMessage} onBack={() => go('cloud')} />;
      break;
    case 'backup':
      card = <BackupCard />;
      break;
  }

  return (
    <div className="setup-tab">
      {back !== null && (
        <button
          type="button"
          className="btn btn-ghost setup-back"
          onClick={() => (back === 'login' ? navigate('/login') : go(back))}
          aria-label="Back"
        >
          {'\u2190'} Back
        </button>
      )}
      {card}
      <WipeDialog request={wipe} busy={wiping} onConfirm={() => void onConfirmWipe()} onKeep={() => void onKeep()} />
    </div>
  );
}

/** Runs a card's submit: busy while it runs, field errors or the failure's message after. */
function useSubmit(run: () => Promise<Errors | null>, fallback: string) {
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<Errors>({});
  async function onSubmit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setErrors({});
    try {
      const fieldErrors = await run();
      if (fieldErrors) setErrors(fieldErrors);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || fallback });
    } finally {
      setBusy(false);
    }
  }
  return { busy, errors, onSubmit: (e: FormEvent) => void onSubmit(e) };
}

function WelcomeCard() {
  const choices: Array<{ step: SetupStep; title: string; text: string }> = [
    { step: 'register', title: 'Set Up New Business', text: 'Create your Kelvane cloud account and store. Requires internet.' },
    { step: 'cloud', title: 'Sign In to Existing Account', text: 'Already have a Kelvane account? Pull your data from the cloud.' },
    { step: 'backup', title: 'Restore from Backup', text: 'Upload a .klv manual backup file to restore your database.' },
    {
      step: 'offline',
      title: 'Start on this device only',
      text: 'Create your store and administrator here, without internet. Link a cloud account later from Settings.',
    },
  ];
  const first = useRef<HTMLAnchorElement>(null);
  useEffect(() => first.current?.focus(), []);
  return (
    <section className="auth-card setup-card" aria-labelledby="setup-welcome-title">
      <h1 id="setup-welcome-title">Welcome to Kelvane</h1>
      <p className="auth-subtitle">How would you like to get started?</p>
      <ul className="setup-choices">
        {choices.map((choice, index) => (
          <li key={choice.step}>
            <Link className="setup-choice" to={setupPath(choice.step)} ref={index === 0 ? first : undefined}>
              <span className="setup-choice-title">{choice.title}</span>
              <span className="setup-choice-text">{choice.text}</span>
            </Link>
          </li>
        ))}
      </ul>
    </section>
  );
}

function useAdminFields(types: Option[]) {
  const [fields, setFields] = useState<FirstAdminFields>({
    storeName: '',
    storeType: types[0]?.value ?? 'pharmacy',
    firstName: '',
    lastName: '',
    username: '',
    pin: '',
  });
  const set = (key: keyof FirstAdminFields) => (value: string) =>
    setFields((f) => ({ ...f, [key]: key === 'username' ? value.toLowerCase() : value }));
  return { fields, set };
}

function AdminFields({
  Pin,
  fields,
  set,
  errors,
  busy,
}: {
  Pin: PinField;
  fields: FirstAdminFields;
  set: (key: keyof FirstAdminFields) => (value: string) => void;
  errors: Errors;
  busy: boolean;
}) {
  return (
    <>
      <div className="setup-row">
        <TextField label="First Name" value={fields.firstName} onChange={set('firstName')} error={errors.firstName} autoComplete="given-name" />
        <TextField label="Last Name" value={fields.lastName} onChange={set('lastName')} error={errors.lastName} autoComplete="family-name" />
      </div>
      <TextField label="Username" value={fields.username} onChange={set('username')} error={errors.username} autoComplete="username" />
      <PinEntry Pin={Pin} value={fields.pin} onChange={set('pin')} error={errors.pin} disabled={busy} />
    </>
  );
}

interface FlowProps {
  follow: (answer: SetupAnswer) => Promise<Errors | null>;
}

function RegisterCard({ Pin, types, follow }: FlowProps & { Pin: PinField; types: Option[] }) {
  const { fields, set } = useAdminFields(types);
  const [email, setEmail] = useState('');
  const [phone, setPhone] = useState('');
  const [password, setPassword] = useState('');
  const [confirmPassword, setConfirmPassword] = useState('');
  const { busy, errors, onSubmit } = useSubmit(
    async () => follow(await registerBusiness({ ...fields, email, phone, password, confirmPassword })),
    'Failed to complete setup',
  );
  return (
    <form className="auth-card setup-card" onSubmit={onSubmit} aria-labelledby="setup-register-title" noValidate>
      <h1 id="setup-register-title">Create Your Business</h1>
      <p className="auth-subtitle">Requires internet. Creates your Kelvane cloud account and store</p>
      <TextField label="Store Name" value={fields.storeName} onChange={set('storeName')} error={errors.storeName} autoFocus />
      <SelectField label="Store Type" value={fields.storeType} onChange={set('storeType')} options={types} error={errors.storeType} />
      <TextField label="Email Address" type="email" value={email} onChange={(v) => setEmail(v.toLowerCase())} error={errors.email} autoComplete="email" />
      <TextField label="Phone Number" type="tel" value={phone} onChange={setPhone} error={errors.phone} autoComplete="tel" />
      <div className="setup-row">
        <TextField label="Password" type="password" value={password} onChange={setPassword} error={errors.password} autoComplete="new-password" />
        <TextField
          label="Confirm Password"
          type="password"
          value={confirmPassword}
          onChange={setConfirmPassword}
          error={errors.confirmPassword}
          autoComplete="new-password"
        />
      </div>
      <AdminFields Pin={Pin} fields={fields} set={set} errors={errors} busy={busy} />
      <SubmitButton busy={busy}>Complete Setup</SubmitButton>
    </form>
  );
}

function OfflineCard({ Pin, types, follow }: FlowProps & { Pin: PinField; types: Option[] }) {
  const { fields, set } = useAdminFields(types);
  const { busy, errors, onSubmit } = useSubmit(async () => follow(await startOffline(fields)), 'Failed to complete setup');
  return (
    <form className="auth-card setup-card" onSubmit={onSubmit} aria-labelledby="setup-offline-title" noValidate>
      <h1 id="setup-offline-title">Start on this device only</h1>
      <p className="auth-subtitle">No internet needed. Link a cloud account later from Settings to back up and sync.</p>
      <SelectField label="Store Type" value={fields.storeType} onChange={set('storeType')} options={types} error={errors.storeType} autoFocus />
      <TextField label="Store Name" value={fields.storeName} onChange={set('storeName')} error={errors.storeName} />
      <AdminFields Pin={Pin} fields={fields} set={set} errors={errors} busy={busy} />
      <SubmitButton busy={busy}>Create Store</SubmitButton>
    </form>
  );
}

function CloudCard({ follow }: FlowProps) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const { busy, errors, onSubmit } = useSubmit(async () => follow(await cloudRestore(email, password)), 'Cloud connection failed');
  return (
    <form className="auth-card setup-card" onSubmit={onSubmit} aria-labelledby="setup-cloud-title" noValidate>
      <h1 id="setup-cloud-title">Cloud Restore</h1>
      <p className="auth-subtitle">Login with your Kelvane Cloud ID</p>
      <TextField label="Email Address" type="email" value={email} onChange={(v) => setEmail(v.toLowerCase())} error={errors.email} autoComplete="email" autoFocus />
      <TextField label="Password" type="password" value={password} onChange={setPassword} error={errors.password} autoComplete="current-password" />
      <SubmitButton busy={busy}>Start Cloud Sync</SubmitButton>
      <p className="auth-links">
        <Link to={setupPath('register')}>Create account</Link>
        <Link to={setupPath('backup')}>Restore Backup</Link>
      </p>
    </form>
  );
}

function SelectStoreCard({ stores, follow, onBack }: FlowProps & { stores: Array<{ id: string; name: string }>; onBack: () => void }) {
  const [chosen, setChosen] = useState(stores[0]?.id ?? '');
  const { busy, onSubmit } = useSubmit(async () => follow(await selectCloudStore(chosen)), 'Cloud connection failed');
  return (
    <form className="auth-card setup-card" onSubmit={onSubmit} aria-labelledby="setup-select-title" noValidate>
      <h1 id="setup-select-title">Select Store</h1>
      <p className="auth-subtitle">Choose which store layout/data to initialize on this device</p>
      <SelectField
        label="Available Locations"
        value={chosen}
        onChange={setChosen}
        options={stores.map((s) => ({ value: s.id, label: s.name }))}
        autoFocus
      />
      <SubmitButton busy={busy}>Initialize Selected Store</SubmitButton>
      <button type="button" className="btn btn-ghost" onClick={onBack}>
        Back to Cloud Login
      </button>
    </form>
  );
}

function SyncingCard({ message, onBack }: { message: string; onBack: () => void }) {
  return (
    <section className="auth-card setup-card" aria-labelledby="setup-sync-title">
      <h1 id="setup-sync-title">Synchronizing Data</h1>
      <p className="auth-subtitle">Bringing your Kelvane cloud environment to this device</p>
      <p className="setup-sync-status" role="alert">
        {message || 'The cloud data transfer is not available on this build yet.'}
      </p>
      <p className="setup-note">Nothing on this device was changed. Keep your data here, or come back once transfer is available.</p>
      <button type="button" className="btn btn-primary" onClick={onBack} autoFocus>
        Back to Cloud Login
      </button>
    </section>
  );
}

function BackupCard() {
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);

  useEffect(() => {
    if (!done) return;
    const timer = setTimeout(() => window.location.assign('/login'), RESTORE_RELOAD_MS);
    return () => clearTimeout(timer);
  }, [done]);

  async function onFile(file: File | undefined) {
    if (!file || busy) return;
    setBusy(true);
    try {
      const answer = await restoreBackup(file);
      notify({ kind: 'success', message: answer.message });
      setDone(true);
    } catch (reason) {
      console.error('Local restore failed:', reason);
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to restore from backup file. Ensure it is a valid .klv file.' });
      setBusy(false);
    }
  }

  return (
    <section className="auth-card setup-card" aria-labelledby="setup-backup-title">
      <h1 id="setup-backup-title">Local Backup</h1>
      <p className="auth-subtitle">Restore from a previous backup file</p>
      {busy ? (
        <p className="setup-busy" role="status">
          <span className="spinner" aria-hidden="true" /> Restoring database... <span className="setup-note">Please do not close the app</span>
        </p>
      ) : (
        <label className="setup-drop">
          <span className="setup-drop-title">Click to select backup file</span>
          <span className="setup-note">.klv backup files supported</span>
          <input
            type="file"
            accept=".klv"
            aria-label="Backup file"
            autoFocus
            onChange={(e) => void onFile(e.target.files?.[0])}
          />
        </label>
      )}
      <Link className="btn btn-ghost" to={setupPath('welcome')}>
        Cancel
      </Link>
      <p className="auth-footnote">
        Don't have a local backup? <Link to={setupPath('cloud')}>Restore from Cloud</Link>
      </p>
    </section>
  );
}
