// The camera scanner ("Scan Barcode"): starts by itself when camera access
// is already granted (or cannot be read but was granted before on this
// device), otherwise asks first; reads frames ten times a second and hands
// the first decoded code to `onCode`, stopping the camera and closing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Dialog } from '../../shared/dialog/Dialog';
import {
  CAMERA_ALLOWED_KEY,
  DETECTION_BOX,
  SCAN_FRAMES_PER_SECOND,
  isPermissionDenial,
  orderedCameras,
  type CameraInfo,
  type CameraPort,
  type CameraStream,
} from '../search/cameraScanner';

type Phase = 'checking' | 'ask' | 'waiting' | 'denied' | 'failed' | 'scanning';

export interface CameraScannerDialogProps {
  port: CameraPort | null;
  storage?: Storage;
  onCode(code: string): void;
  onClose(): void;
}

export function CameraScannerDialog({ port, storage = window.localStorage, onCode, onClose }: CameraScannerDialogProps) {
  const [phase, setPhase] = useState<Phase>(port ? 'checking' : 'failed');
  const [cameras, setCameras] = useState<CameraInfo[]>([]);
  const [cameraIndex, setCameraIndex] = useState(0);
  const [torch, setTorch] = useState<{ available: boolean; on: boolean }>({ available: false, on: false });
  const videoRef = useRef<HTMLVideoElement>(null);
  const streamRef = useRef<CameraStream | null>(null);
  const doneRef = useRef(false);

  const stop = () => {
    streamRef.current?.stop();
    streamRef.current = null;
  };

  const start = useCallback(
    async (index: number) => {
      if (!port) return;
      stop();
      setPhase('waiting');
      try {
        const listed = orderedCameras(await port.listCameras().catch(() => []));
        setCameras(listed);
        const camera = await port.open(listed[index % Math.max(1, listed.length)]?.deviceId ?? null);
        streamRef.current = camera;
        storage.setItem(CAMERA_ALLOWED_KEY, '1');
        setTorch({ available: camera.hasTorch, on: false });
        if (videoRef.current && camera.stream) {
          videoRef.current.srcObject = camera.stream;
          await videoRef.current.play?.()?.catch?.(() => undefined);
        }
        setPhase('scanning');
      } catch (error) {
        if (isPermissionDenial(error)) {
          storage.removeItem(CAMERA_ALLOWED_KEY);
          setPhase('denied');
        } else {
          setPhase('failed');
        }
      }
    },
    [port, storage],
  );

  useEffect(() => {
    if (!port) return undefined;
    let cancelled = false;
    void port.permissionState().then((state) => {
      if (cancelled) return;
      const remembered = storage.getItem(CAMERA_ALLOWED_KEY) === '1';
      if (state === 'granted' || (state === 'unknown' && remembered)) void start(0);
      else setPhase('ask');
    });
    return () => {
      cancelled = true;
      stop();
    };
  }, [port, storage, start]);

  useEffect(() => {
    if (phase !== 'scanning' || !port) return undefined;
    const timer = setInterval(() => {
      const video = videoRef.current;
      if (!video || doneRef.current) return;
      void port.decode(video).then((code) => {
        if (!code || doneRef.current) return;
        doneRef.current = true;
        stop();
        onCode(code);
        onClose();
      });
    }, 1000 / SCAN_FRAMES_PER_SECOND);
    return () => clearInterval(timer);
  }, [phase, port, onCode, onClose]);

  const retry = () => void start(cameraIndex);
  const switchCamera = () => {
    const next = (cameraIndex + 1) % cameras.length;
    setCameraIndex(next);
    void start(next);
  };

  return (
    <Dialog labelledBy="camera-scanner-title" onClose={() => (stop(), onClose())} className="camera-scanner">
      <h2 id="camera-scanner-title">Scan Barcode</h2>
      <div className="camera-scanner-view" hidden={phase !== 'scanning'}>
        <video ref={videoRef} muted playsInline aria-label="Camera" />
        <div className="camera-scanner-box" style={{ width: DETECTION_BOX.width, height: DETECTION_BOX.height }} />
        <p>Align the barcode within the frame.</p>
        {torch.available && (
          <button
            type="button"
            className="btn btn-secondary"
            aria-pressed={torch.on}
            onClick={() => {
              const on = !torch.on;
              void streamRef.current?.setTorch(on).then(() => setTorch({ available: true, on }));
            }}
          >
            {torch.on ? 'Torch off' : 'Torch on'}
          </button>
        )}
        {cameras.length >= 2 && (
          <button type="button" className="btn btn-secondary" onClick={switchCamera}>
            Switch camera
          </button>
        )}
      </div>
      {phase === 'ask' && (
        <div>
          <h3>Camera access needed</h3>
          <p>We only use your camera to scan barcodes; nothing is recorded or stored.</p>
          <button type="button" className="btn btn-primary" onClick={retry}>
            Enable Camera
          </button>
        </div>
      )}
      {phase === 'waiting' && <p>Waiting for camera permission...</p>}
      {phase === 'denied' && (
        <div>
          <h3>Camera access denied</h3>
          <p>Enable camera access for this app in your device Settings, then try again.</p>
          <button type="button" className="btn btn-primary" onClick={retry}>
            Try Again
          </button>
        </div>
      )}
      {phase === 'failed' && (
        <div>
          <h3>Couldn&apos;t start the camera</h3>
          <p>Something went wrong starting the camera. Please try again.</p>
          <button type="button" className="btn btn-primary" onClick={retry} disabled={!port}>
            Try Again
          </button>
        </div>
      )}
    </Dialog>
  );
}
