// The host's own commands. They matter on mobile builds (navigation-bar
// tint, home-screen widget, a copy of the cloud token for the widget) and
// only reply on the desktop. The four wrappers do nothing outside the native
// window; inside it they await the command, so a refusal reaches the caller.
import { invoke, isNativeHost } from './bridge';

export async function mirrorAuthToken(token: string): Promise<void> {
  if (!isNativeHost()) return;
  await invoke('mirror_auth_token', { token });
}

export async function clearMirroredAuthToken(): Promise<void> {
  if (!isNativeHost()) return;
  await invoke('clear_mirrored_auth_token');
}

/** `snapshotJson` is the widget summary as JSON text. */
export async function writeWidgetSnapshot(snapshotJson: string): Promise<void> {
  if (!isNativeHost()) return;
  await invoke('write_widget_snapshot', { snapshotJson });
}

export async function requestPinWidget(): Promise<void> {
  if (!isNativeHost()) return;
  await invoke('request_pin_widget');
}

/** The theme holder's call after each theme it applies; a failure changes nothing. */
export function setNavBarLight(isLight: boolean): Promise<void> {
  return invoke('set_nav_bar_light', { isLight }).then(
    () => undefined,
    () => undefined,
  );
}
