// What the camera scanner needs from the device, as a small port: the
// permission state, the cameras, a stream from one of them, and a decoder of
// video frames. The browser form uses getUserMedia and reads the detection
// box of each frame through the decoder port (EAN-13, UPC-A, Code 128, QR);
// tests hand in a fake.
import { detectionRect, frameDecoder, type BarcodeDecoder } from './barcodeDecoder';

export const CAMERA_ALLOWED_KEY = 'camera_scanner_allowed';
export const SCAN_FRAMES_PER_SECOND = 10;
export const DETECTION_BOX = { width: 260, height: 160 } as const;
export { BARCODE_FORMATS } from './barcodeDecoder';

export type PermissionAnswer = 'granted' | 'denied' | 'prompt' | 'unknown';

export interface CameraInfo {
  deviceId: string;
  label: string;
}

export interface CameraStream {
  stream: MediaStream | null;
  hasTorch: boolean;
  setTorch(on: boolean): Promise<void>;
  stop(): void;
}

export interface CameraPort {
  permissionState(): Promise<PermissionAnswer>;
  listCameras(): Promise<CameraInfo[]>;
  /** The stream of `deviceId`, or of the rear camera when null. Rejects with a NotAllowedError on denial. */
  open(deviceId: string | null): Promise<CameraStream>;
  /** The first code in the detection box of the current frame, or null. */
  decode(video: HTMLVideoElement): Promise<string | null>;
}

/** The cameras in the order they are offered: by device id. */
export function orderedCameras(cameras: CameraInfo[]): CameraInfo[] {
  return [...cameras].sort((a, b) => (a.deviceId < b.deviceId ? -1 : a.deviceId > b.deviceId ? 1 : 0));
}

export function isPermissionDenial(error: unknown): boolean {
  const name = (error as { name?: string } | null)?.name;
  return name === 'NotAllowedError' || name === 'PermissionDeniedError' || name === 'SecurityError';
}

// One decoder for the page, so the library is fetched once however often the scanner opens.
let pageDecoder: BarcodeDecoder | null = null;

/** The device's own camera, or null where the page cannot reach one. */
export function browserCameraPort(decoder: BarcodeDecoder = (pageDecoder ??= frameDecoder())): CameraPort | null {
  if (!navigator.mediaDevices?.getUserMedia) return null;
  let canvas: HTMLCanvasElement | null = null;
  return {
    async permissionState() {
      try {
        const status = await navigator.permissions.query({ name: 'camera' as PermissionName });
        return status.state;
      } catch {
        return 'unknown';
      }
    },
    async listCameras() {
      const devices = await navigator.mediaDevices.enumerateDevices();
      return devices.filter((d) => d.kind === 'videoinput' && d.deviceId).map((d) => ({ deviceId: d.deviceId, label: d.label }));
    },
    async open(deviceId) {
      // Loading the decoder before the camera turns on means a decoder that
      // cannot load shows as a failed start, not as a camera that never reads.
      await decoder.ready();
      const stream = await navigator.mediaDevices.getUserMedia({
        video: deviceId ? { deviceId: { exact: deviceId } } : { facingMode: 'environment' },
      });
      const track = stream.getVideoTracks()[0];
      const capabilities = (track?.getCapabilities?.() ?? {}) as { torch?: boolean };
      return {
        stream,
        hasTorch: capabilities.torch === true,
        setTorch: (on) => track.applyConstraints({ advanced: [{ torch: on } as MediaTrackConstraintSet] }),
        stop: () => stream.getTracks().forEach((t) => t.stop()),
      };
    },
    async decode(video) {
      const rect = detectionRect(video.videoWidth, video.videoHeight, DETECTION_BOX);
      if (rect.width === 0 || rect.height === 0) return null;
      canvas ??= document.createElement('canvas');
      canvas.width = rect.width;
      canvas.height = rect.height;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      if (!context) return null;
      context.drawImage(video, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
      return decoder.decode(context.getImageData(0, 0, rect.width, rect.height));
    },
  };
}
