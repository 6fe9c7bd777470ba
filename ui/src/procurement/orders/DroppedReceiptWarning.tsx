// A receipt another device made of the same delivery may have been dropped
// by sync; the person counts the shelf before receiving again.
import { useQueryClient } from '@tanstack/react-query';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { dismissDroppedReceiptSignal, useDroppedReceiptSignal } from '../api/procurement';

export function DroppedReceiptWarning({ orderId }: { orderId: string }) {
  const signal = useDroppedReceiptSignal(orderId).data?.signal ?? null;
  const client = useQueryClient();
  if (signal === null) return null;
  const lines = signal.lineCount === 1 ? "One line's received quantity" : `${signal.lineCount} lines' received quantities`;
  const dismiss = async () => {
    try {
      await dismissDroppedReceiptSignal(signal.conflictIds);
      await invalidateTables(client, ['_sync_conflicts']);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  };
  return (
    <section className="po-owed" role="alert">
      <h3>A receipt against this order may not have been applied</h3>
      <p>
        {lines} could not be saved, most likely because another device received the same delivery. Count what is physically on the
        shelf against the figures below and receive any remainder before confirming.
      </p>
      <button type="button" className="btn" onClick={() => void dismiss()}>
        I've checked this
      </button>
    </section>
  );
}
