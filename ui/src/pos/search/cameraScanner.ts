// What the camera scanner needs from the device, as a small port: the
// permission state, the cameras, a stream from one of them, and a decoder of
// video frames. The browser form uses getUserMedia and the platform's
// BarcodeDetector (EAN-13, UPC-A, Code 128, QR); tests hand in a fake.

export const CAMERA_ALLOWED_KEY = 'camera_scanner_allowed';
export const SCAN_FRAMES_PER_SECOND = 10;
export const DETECTION_BOX = { width: 260, height: 160 } as const;
export const BARCODE_FORMATS = ['ean_13', 'upc_a', 'code_128', 'qr_code'] as const;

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

interface DetectedBarcode {
  rawValue: string;
  boundingBox: DOMRectReadOnly;
}
interface BarcodeDetectorLike {
  detect(source: CanvasImageSource): Promise<DetectedBarcode[]>;
}
type BarcodeDetectorClass = new (options: { formats: readonly string[] }) => BarcodeDetectorLike;

/** The device's own camera and decoder, or null where the platform has no BarcodeDetector. */
export function browserCameraPort(): CameraPort | null {
  const Detector = (globalThis as { BarcodeDetector?: BarcodeDetectorClass }).BarcodeDetector;
  if (!Detector || !navigator.mediaDevices?.getUserMedia) return null;
  const detector = new Detector({ formats: BARCODE_FORMATS });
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
      const found = await detector.detect(video);
      const cx = video.videoWidth / 2;
      const cy = video.videoHeight / 2;
      const inBox = found.find(
        (code) =>
          Math.abs(code.boundingBox.x + code.boundingBox.width / 2 - cx) <= DETECTION_BOX.width / 2 &&
          Math.abs(code.boundingBox.y + code.boundingBox.height / 2 - cy) <= DETECTION_BOX.height / 2,
      );
      return inBox?.rawValue ?? null;
    },
  };
}
