// The question before this device's data is wiped for another store or a
// new account, in the two wordings the cards need.
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';

export interface WipeRequest {
  wording: 'newAccount' | 'storeSwitch';
  storeName: string;
  unfinishedCount: boolean;
}

export function WipeDialog({
  request,
  busy,
  onConfirm,
  onKeep,
}: {
  request: WipeRequest | null;
  busy: boolean;
  onConfirm: () => void;
  onKeep: () => void;
}) {
  const newAccount = request?.wording === 'newAccount';
  return (
    <ConfirmDialog
      open={request !== null}
      title={newAccount ? 'Confirm New Account Setup' : 'Confirm Store Switch'}
      destructive
      busy={busy}
      confirmLabel={newAccount ? 'Wipe & Link New Account' : 'Wipe & Sync New Store'}
      cancelLabel="Keep Current Store"
      onConfirm={onConfirm}
      onCancel={onKeep}
      description={
        request && (
          <>
            <p>
              This device is already configured with local data for {'\u201C'}
              <strong>{request.storeName}</strong>
              {'\u201D'}.
            </p>
            <p>
              {newAccount ? 'Linking this device to the new account you just created will' : 'Syncing a different store will'}{' '}
              <strong>permanently DELETE</strong> all current local data (products, batches, sales, and accounts)
              {newAccount ? ' to make room for the new, empty store.' : " and replace it with the new store's data."}
            </p>
            {request.unfinishedCount && (
              <p>
                An unfinished cycle count saved on this device will be deleted too. Rows already saved to the store's cloud
                count session stay there and can be taken over from Cycle Count.
              </p>
            )}
            <p>Do you want to proceed?</p>
          </>
        )
      }
    />
  );
}
