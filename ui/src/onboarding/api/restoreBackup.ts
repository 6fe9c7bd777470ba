// identity.restoreBackup: a .klv backup file's bytes, sent as a data URL.
import { invoke } from '../../lib/bridge';

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'));
    reader.readAsDataURL(file);
  });
}

export async function restoreBackup(file: Blob): Promise<{ success: boolean; message: string }> {
  return invoke('identity.restoreBackup', { data: await readFileAsDataUrl(file) });
}
