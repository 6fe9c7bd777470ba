// The window-control commands the title bar sends to the host, and the
// platform word it draws for.
import { invoke, nativePlatform } from '../../lib/bridge';

export const minimizeWindow = () => invoke<void>('plugin:window|minimize');
export const toggleMaximizeWindow = () => invoke<void>('plugin:window|toggle_maximize');
export const closeWindow = () => invoke<void>('plugin:window|close');
export const startDraggingWindow = () => invoke<void>('plugin:window|start_dragging');

export async function isWindowMaximized(): Promise<boolean> {
  return (await invoke<unknown>('plugin:window|is_maximized')) === true;
}

/**
 * The platform type: the host hands it to the page at load; an older host
 * that does not is asked through the OS command.
 */
export async function platformType(): Promise<string> {
  const injected = nativePlatform();
  if (injected) return injected;
  const answer = await invoke<unknown>('plugin:os|platform');
  return typeof answer === 'string' ? answer : '';
}
