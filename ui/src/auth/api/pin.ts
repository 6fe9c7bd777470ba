// identity.changePin and identity.verifyPin.
import { invoke } from '../../lib/bridge';

export function changePin(current: string, next: string): Promise<{ success: boolean; message: string }> {
  return invoke('identity.changePin', { current, next });
}

export function verifyPin(pin: string): Promise<boolean> {
  return invoke<{ valid: boolean }>('identity.verifyPin', { pin }).then((a) => a.valid === true);
}
