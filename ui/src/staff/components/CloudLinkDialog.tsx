// "Link Kelvane Cloud": links this device to the cloud account with the
// account's e-mail and password, or with a re-link code the store owner
// generated on a linked till. The core checks what was typed (both fields,
// an 8-character code) and answers with the message shown here.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState, type FormEvent } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { Dialog } from '../../shared/dialog/Dialog';
import { linkCloudAccount, linkWithRelinkCode, useCloudAddresses, type LinkAnswer } from '../api/cloud';
import { TextField } from '../../shared/forms/fields';
import { typedRelinkCode } from './format';

const CODE_HINT =
  'Single use and valid for 15 minutes. The owner generates it in the Kelvane app, under Settings > Account > Sessions & Devices, on any linked device.';

export interface CloudLinkDialogProps {
  /** The store profile's e-mail, offered as the cloud e-mail. */
  profileEmail: string;
  onClose: () => void;
  onLinked?: () => void;
}

export function CloudLinkDialog({ profileEmail, onClose, onLinked }: CloudLinkDialogProps) {
  const queryClient = useQueryClient();
  const registerURL = useCloudAddresses().data?.registerURL;
  const titleId = useId();
  const descriptionId = useId();
  const [mode, setMode] = useState<'credentials' | 'code'>('credentials');
  const [email, setEmail] = useState(profileEmail.toLowerCase());
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; message: string } | null>(null);
  const [codeError, setCodeError] = useState<string | undefined>(undefined);

  const profile = profileEmail.trim().toLowerCase();
  const differs = mode === 'credentials' && profile !== '' && email.trim() !== '' && email.trim().toLowerCase() !== profile;

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setResult(null);
    setCodeError(undefined);
    let answer: LinkAnswer;
    try {
      answer = mode === 'code' ? await linkWithRelinkCode(code) : await linkCloudAccount(email.trim(), password);
    } catch (reason) {
      answer = { success: false, message: toBridgeError(reason).message || 'An unexpected error occurred' };
    } finally {
      setBusy(false);
    }
    if (!answer.success) {
      setResult({ ok: false, message: answer.message });
      if (mode === 'code') setCodeError(answer.message);
      return;
    }
    notify({ kind: 'success', message: answer.message });
    setPassword('');
    setCode('');
    await queryClient.invalidateQueries();
    onLinked?.();
    onClose();
  }

  function switchMode(next: 'credentials' | 'code') {
    setMode(next);
    setResult(null);
    setCodeError(undefined);
  }

  return (
    <Dialog
      as="form"
      className="form-dialog cloud-link-dialog"
      labelledBy={titleId}
      describedBy={descriptionId}
      onSubmit={(e) => void submit(e)}
      onClose={onClose}
      dismissible={!busy}
      noValidate
    >
      <h2 id={titleId} className="dialog-title">
        Link Kelvane Cloud
      </h2>
      <p id={descriptionId} className="dialog-description">
        {mode === 'code'
          ? 'Enter the re-link code the store owner generated in Settings > Security > Sessions & Devices.'
          : 'Enter your online account credentials to enable automatic cloud backup and synchronization.'}
      </p>
      <div className="form-dialog-body">
        {mode === 'credentials' ? (
          <>
            <TextField label="Cloud Email" type="email" value={email} onChange={(v) => setEmail(v.toLowerCase())} autoComplete="username" />
            <TextField label="Cloud Password" type="password" value={password} onChange={setPassword} autoComplete="current-password" />
            {differs && (
              <p className="cloud-link-warning" role="alert">
                Warning: You are linking an email that differs from your store profile ({profile}). Syncing to a different cloud account could
                overwrite data if the accounts belong to different stores.
              </p>
            )}
            <button type="button" className="link-button" onClick={() => switchMode('code')}>
              Have a re-link code?
            </button>
          </>
        ) : (
          <>
            <TextField
              label="Re-link Code"
              value={code}
              placeholder="ABCD2345"
              maxLength={12}
              autoComplete="off"
              className="relink-code-input"
              error={codeError}
              help={CODE_HINT}
              onChange={(v) => {
                setCode(typedRelinkCode(v));
                setCodeError(undefined);
              }}
            />
            <button type="button" className="link-button" onClick={() => switchMode('credentials')}>
              Use email and password instead
            </button>
          </>
        )}
        {result !== null && !(mode === 'code' && !result.ok) && (
          <p className={result.ok ? 'cloud-link-result ok' : 'cloud-link-result field-error'} role="status">
            {result.message}
          </p>
        )}
        {registerURL !== undefined && (
          <p className="cloud-link-register">
            Don&apos;t have a web dashboard account yet?{' '}
            <a href={registerURL} target="_blank" rel="noopener noreferrer">
              Create one here
            </a>
          </p>
        )}
      </div>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy} aria-busy={busy}>
          {busy ? 'Connecting...' : mode === 'code' ? 'Re-link Till' : 'Link Account'}
        </button>
      </div>
    </Dialog>
  );
}
