// The camera scanner's states and texts over a fake camera port: when it
// starts by itself, what a denial and a failure show, which camera it opens,
// and that the first decoded code stops the camera and closes the dialog.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { CameraScannerDialog } from '../CameraScannerDialog';
import { CAMERA_ALLOWED_KEY, type CameraPort, type PermissionAnswer } from '../../search/cameraScanner';

function fakePort(options: {
  permission: PermissionAnswer;
  cameras?: string[];
  open?: (deviceId: string | null) => Promise<void>;
  codes?: (string | null)[];
  torch?: boolean;
}) {
  const opened: (string | null)[] = [];
  const stopped: number[] = [];
  const codes = [...(options.codes ?? [])];
  const port: CameraPort = {
    permissionState: async () => options.permission,
    listCameras: async () => (options.cameras ?? []).map((deviceId) => ({ deviceId, label: deviceId })),
    open: async (deviceId) => {
      await options.open?.(deviceId);
      opened.push(deviceId);
      return { stream: null, hasTorch: options.torch ?? false, setTorch: async () => undefined, stop: () => stopped.push(1) };
    },
    decode: async () => (codes.length > 0 ? (codes.shift() ?? null) : null),
  };
  return { port, opened, stopped };
}

const denial = () => Promise.reject(Object.assign(new Error('denied'), { name: 'NotAllowedError' }));

describe('the camera scanner dialog', () => {
  it('starts by itself when access is granted and hands over the first code read', async () => {
    const { port, opened, stopped } = fakePort({ permission: 'granted', cameras: ['cam-b', 'cam-a'], codes: [null, '6151234567890', 'later'], torch: true });
    const onCode = vi.fn();
    const onClose = vi.fn();
    render(<CameraScannerDialog port={port} storage={window.localStorage} onCode={onCode} onClose={onClose} />);
    expect(screen.getByRole('heading', { name: 'Scan Barcode' })).toBeTruthy();
    await screen.findByText('Align the barcode within the frame.');
    expect(opened).toEqual(['cam-a']); // the first by device id
    expect(screen.getByRole('button', { name: 'Switch camera' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Torch on' })).toBeTruthy();
    await waitFor(() => expect(onCode).toHaveBeenCalledWith('6151234567890'));
    expect(onCode).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalled();
    expect(stopped.length).toBeGreaterThan(0);
    expect(window.localStorage.getItem(CAMERA_ALLOWED_KEY)).toBe('1');
  });

  it('asks first, and a denial forgets the earlier grant and offers to try again', async () => {
    window.localStorage.setItem(CAMERA_ALLOWED_KEY, '1');
    let deny = true;
    const { port, opened } = fakePort({ permission: 'prompt', open: () => (deny ? denial() : Promise.resolve()) });
    render(<CameraScannerDialog port={port} onCode={() => {}} onClose={() => {}} />);
    await screen.findByText('Camera access needed');
    screen.getByText('We only use your camera to scan barcodes; nothing is recorded or stored.');
    await userEvent.click(screen.getByRole('button', { name: 'Enable Camera' }));
    await screen.findByText('Camera access denied');
    screen.getByText('Enable camera access for this app in your device Settings, then try again.');
    expect(window.localStorage.getItem(CAMERA_ALLOWED_KEY)).toBeNull();
    deny = false;
    await userEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    await screen.findByText('Align the barcode within the frame.');
    expect(opened).toEqual([null]); // no camera listed: the rear-facing one
  });

  it.each([
    ['unknown', '1', 'Align the barcode within the frame.'],
    ['unknown', null, 'Camera access needed'],
    ['denied', '1', 'Camera access needed'],
  ] as [PermissionAnswer, string | null, string][])('with permission %s and remembered %s shows "%s"', async (permission, remembered, text) => {
    window.localStorage.clear();
    if (remembered) window.localStorage.setItem(CAMERA_ALLOWED_KEY, remembered);
    const { port } = fakePort({ permission });
    render(<CameraScannerDialog port={port} onCode={() => {}} onClose={() => {}} />);
    await screen.findByText(text);
  });

  it('says so when the camera cannot start, or there is no way to read codes', async () => {
    const { port } = fakePort({ permission: 'granted', open: () => Promise.reject(new Error('busy')) });
    const { unmount } = render(<CameraScannerDialog port={port} onCode={() => {}} onClose={() => {}} />);
    await screen.findByText("Couldn't start the camera");
    screen.getByText('Something went wrong starting the camera. Please try again.');
    unmount();
    render(<CameraScannerDialog port={null} onCode={() => {}} onClose={() => {}} />);
    await screen.findByText("Couldn't start the camera");
  });
});
