// The window-control commands the title bar sends to the host.
import { invoke } from '../../lib/bridge';

export const minimizeWindow = () => invoke<void>('plugin:window|minimize');
export const toggleMaximizeWindow = () => invoke<void>('plugin:window|toggle_maximize');
export const closeWindow = () => invoke<void>('plugin:window|close');
export const startDraggingWindow = () => invoke<void>('plugin:window|start_dragging');

export async function isWindowMaximized(): Promise<boolean> {
  return (await invoke<unknown>('plugin:window|is_maximized')) === true;
}
