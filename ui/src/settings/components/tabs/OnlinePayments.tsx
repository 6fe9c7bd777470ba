// Online payments: the store's connected payout account, or the form that
// verifies an account with the cloud and connects it. Changing any field
// discards an earlier verification.
import { useEffect, useState } from 'react';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { busyProps } from '../../../shared/a11y/busy';
import { SubmitForm } from '../../../shared/forms/SubmitForm';
import { useStore } from '../../../shared/session/storeContext';
import { useSettingsOptions } from '../../api/options';
import { connectPaymentAccount, listPaymentBanks, verifyPaymentAccount, type Bank } from '../../api/onlinePayments';
import { Card } from '../widgets';

interface Verification {
  accountName: string | null;
  verifiable: boolean;
}

export function OnlinePayments() {
  const { storeProfile, refetch } = useStore();
  const options = useSettingsOptions();
  const [country, setCountry] = useState('nigeria');
  const [banks, setBanks] = useState<Bank[]>([]);
  const [bank, setBank] = useState('');
  const [accountNumber, setAccountNumber] = useState('');
  const [verification, setVerification] = useState<Verification | null>(null);
  const [confirmed, setConfirmed] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    setBanks([]);
    listPaymentBanks(country)
      .then((list) => live && setBanks(list))
      .catch(() => live && setBanks([]));
    return () => {
      live = false;
    };
  }, [country]);

  const connected = typeof storeProfile?.paystack_subaccount_code === 'string' && storeProfile.paystack_subaccount_code !== '';
  if (connected)
    return (
      <Card title="Online Payments">
        <p className="connected-badge">Connected</p>
        <p>
          Bank {String(storeProfile?.paystack_bank_code ?? '')} - account ending ****{String(storeProfile?.paystack_account_number_last4 ?? '')}
        </p>
        <p className="field-help">Contact support to change your bank details.</p>
      </Card>
    );

  const details = { account_number: accountNumber.trim(), bank_code: bank.trim(), country };
  const discard = () => {
    setVerification(null);
    setConfirmed(false);
  };

  async function verify() {
    setBusy(true);
    try {
      const answer = await verifyPaymentAccount(details);
      setVerification({ accountName: answer.account_name, verifiable: answer.verifiable });
    } catch {
      notify({ kind: 'error', message: 'Could not verify this account. Please double-check the details.' });
    } finally {
      setBusy(false);
    }
  }

  async function connect() {
    setBusy(true);
    try {
      await connectPaymentAccount(details, verification?.accountName == null);
      notify({ kind: 'success', message: 'Payment account connected.' });
      await refetch();
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Could not connect this bank account.' });
    } finally {
      setBusy(false);
    }
  }

  const verified = verification !== null && verification.accountName !== null;
  const canConnect = verified || (verification !== null && !verification.verifiable && confirmed);
  const canVerify = details.account_number !== '' && details.bank_code !== '';
  return (
    <Card title="Online Payments">
      {/* Enter verifies the typed account, or connects one that is verified. */}
      <SubmitForm className="settings-form" busy={busy} onSubmit={() => void (canConnect ? connect() : canVerify && verify())}>
        <label className="settings-field">
          <span className="settings-field-label">Country</span>
          <select
            value={country}
            onChange={(e) => {
              setCountry(e.target.value);
              setBank('');
              discard();
            }}
          >
            {(options.data?.countries ?? []).map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        {banks.length > 0 ? (
          <label className="settings-field">
            <span className="settings-field-label">Bank</span>
            <select
              value={bank}
              onChange={(e) => {
                setBank(e.target.value);
                discard();
              }}
            >
              <option value="">Choose a bank</option>
              {banks.map((b) => (
                <option key={b.code} value={b.code}>
                  {b.name}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <label className="settings-field">
            <span className="settings-field-label">Bank name</span>
            <input
              value={bank}
              onChange={(e) => {
                setBank(e.target.value);
                discard();
              }}
            />
          </label>
        )}
        <label className="settings-field">
          <span className="settings-field-label">Account number</span>
          <input
            inputMode="numeric"
            value={accountNumber}
            onChange={(e) => {
              setAccountNumber(e.target.value);
              discard();
            }}
          />
        </label>
        {verification !== null &&
          (verification.accountName !== null ? (
            <p className="verify-ok">Pay to: {verification.accountName}</p>
          ) : verification.verifiable ? (
            <p className="settings-error" role="alert">
              We couldn't find that account. Please check the account number and bank - accounts in this country are verified
              automatically, so these details look wrong.
            </p>
          ) : (
            <>
              <p className="verify-warning">We can't verify this automatically - please double-check the details.</p>
              <label className="check-row">
                <input type="checkbox" checked={confirmed} onChange={(e) => setConfirmed(e.target.checked)} />I have double-checked
                these details
              </label>
            </>
          ))}
        <div className="settings-form-actions">
          <button
            type={canConnect ? 'button' : 'submit'}
            className="btn"
            onClick={canConnect ? () => !busy && void verify() : undefined}
            disabled={!canVerify}
            {...busyProps(busy)}
          >
            Verify account
          </button>
          <button type={canConnect ? 'submit' : 'button'} className="btn btn-primary" disabled={!canConnect} {...busyProps(busy)}>
            Connect
          </button>
        </div>
      </SubmitForm>
    </Card>
  );
}
