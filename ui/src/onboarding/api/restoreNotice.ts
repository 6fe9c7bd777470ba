// identity.takeRestoreNotice: true once after a local restore on a device
// without a cloud link.
import { invoke } from '../../lib/bridge';

export async function takeRestoreNotice(): Promise<boolean> {
  const answer = await invoke<{ show: boolean }>('identity.takeRestoreNotice');
  return answer.show === true;
}
