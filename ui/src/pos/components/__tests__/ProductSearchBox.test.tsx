// The search box's camera button over a stubbed device camera.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ProductSearchBox } from '../ProductSearchBox';

vi.mock('../../../shared/productSearch/ProductCombobox', () => ({ ProductCombobox: () => null }));

function stubCamera() {
  const track = { stop: vi.fn(), getCapabilities: () => ({}), applyConstraints: vi.fn() };
  const getUserMedia = vi.fn(async () => ({ getVideoTracks: () => [track], getTracks: () => [track] }));
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { getUserMedia, enumerateDevices: async () => [{ kind: 'videoinput', deviceId: 'cam-a', label: 'Front' }] },
  });
  Object.defineProperty(navigator, 'permissions', { configurable: true, value: { query: async () => ({ state: 'granted' }) } });
  return { getUserMedia, track };
}

afterEach(() => {
  Reflect.deleteProperty(navigator, 'mediaDevices');
  Reflect.deleteProperty(navigator, 'permissions');
});

describe('the search box camera button', () => {
  it('keeps the camera running when the screen redraws while the scanner is open', async () => {
    // The fault: the box handed the dialog a new camera port on every render,
    // so any redraw of the sale screen stopped the camera and started it again.
    const { getUserMedia, track } = stubCamera();
    const { rerender } = render(<ProductSearchBox onAdd={() => undefined} />);
    await userEvent.click(screen.getByRole('button', { name: 'Scan with camera' }));
    await waitFor(() => expect(getUserMedia).toHaveBeenCalledTimes(1));
    rerender(<ProductSearchBox onAdd={() => undefined} categoryId="cat-1" />);
    rerender(<ProductSearchBox onAdd={() => undefined} categoryId="cat-2" />);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(getUserMedia).toHaveBeenCalledTimes(1);
    expect(track.stop).not.toHaveBeenCalled();
  });
});
