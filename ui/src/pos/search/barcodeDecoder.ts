// Reading a code out of one camera frame. The platform's BarcodeDetector is
// used where it reads every format the till needs; elsewhere (Debian's
// Chromium, WebKitGTK) a pure-JavaScript decoder does, so the page's content
// policy needs nothing beyond what it allows today. The decoder is fetched
// only when a scanner opens, so the till's first page stays small.

export const BARCODE_FORMATS = ['ean_13', 'upc_a', 'code_128', 'qr_code'] as const;

/** RGBA pixels, row by row, as a canvas's getImageData gives them. */
export interface Frame {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

export interface BarcodeDecoder {
  /** Resolves once the decoder can read frames; rejects when it cannot be loaded. */
  ready(): Promise<void>;
  /** The code in the frame, or null when none can be read. */
  decode(frame: Frame): Promise<string | null>;
}

interface DetectorLike {
  detect(source: ImageData): Promise<{ rawValue: string }[]>;
}
export interface DetectorClass {
  new (options: { formats: readonly string[] }): DetectorLike;
  getSupportedFormats?(): Promise<string[]>;
}

function isEmpty(frame: Frame): boolean {
  return frame.width <= 0 || frame.height <= 0 || frame.data.length < frame.width * frame.height * 4;
}

/** The platform's detector, or null when it is absent or misses one of the formats. */
export async function platformDecoder(Detector: DetectorClass | undefined): Promise<BarcodeDecoder | null> {
  if (!Detector) return null;
  const supported: string[] = await Promise.resolve(Detector.getSupportedFormats?.() ?? []).catch(() => []);
  if (!BARCODE_FORMATS.every((format) => supported.includes(format))) return null;
  let detector: DetectorLike;
  try {
    detector = new Detector({ formats: BARCODE_FORMATS });
  } catch {
    return null;
  }
  return {
    ready: async () => undefined,
    async decode(frame) {
      if (isEmpty(frame)) return null;
      const image = new ImageData(new Uint8ClampedArray(frame.data), frame.width, frame.height);
      const found = await detector.detect(image).catch(() => []);
      return found[0]?.rawValue ?? null;
    },
  };
}

type Reader = (luminance: Uint8ClampedArray, width: number, height: number) => string | null;

async function loadLibraryReader(): Promise<Reader> {
  const { BarcodeFormat, BinaryBitmap, DecodeHintType, HybridBinarizer, MultiFormatOneDReader, QRCodeReader, RGBLuminanceSource } =
    await import('@zxing/library');
  const hints = new Map<unknown, unknown>([
    [DecodeHintType.POSSIBLE_FORMATS, [BarcodeFormat.EAN_13, BarcodeFormat.UPC_A, BarcodeFormat.CODE_128, BarcodeFormat.QR_CODE]],
    [DecodeHintType.TRY_HARDER, true],
  ]) as Map<never, never>;
  // The two readers are asked one by one rather than through the library's
  // combined reader, which writes a console warning for every frame that
  // holds no code: ten a second while the camera is open.
  const readers = [new MultiFormatOneDReader(hints), new QRCodeReader()];
  return (luminance, width, height) => {
    const bitmap = new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(luminance, width, height)));
    for (const reader of readers) {
      try {
        return reader.decode(bitmap, hints).getText();
      } catch {
        // The library throws for "nothing here", a bad checksum and a damaged
        // symbol alike; for a live camera each just means "try the next frame".
      } finally {
        reader.reset();
      }
    }
    return null;
  };
}

/** Grey levels of an RGBA frame, weighted the way the eye sees brightness. */
export function luminanceOf(frame: Frame): Uint8ClampedArray {
  const grey = new Uint8ClampedArray(frame.width * frame.height);
  for (let i = 0, p = 0; i < grey.length; i += 1, p += 4) {
    grey[i] = (frame.data[p] * 299 + frame.data[p + 1] * 587 + frame.data[p + 2] * 114) / 1000;
  }
  return grey;
}

/** The npm decoder, loaded on the first `ready` or `decode`; a failed load is retried next time. */
export function libraryDecoder(load: () => Promise<Reader> = loadLibraryReader): BarcodeDecoder {
  let reader: Promise<Reader> | null = null;
  const loaded = () => {
    reader ??= load().catch((error: unknown) => {
      reader = null;
      throw error;
    });
    return reader;
  };
  return {
    ready: async () => void (await loaded()),
    async decode(frame) {
      const read = await loaded();
      if (isEmpty(frame)) return null;
      return read(luminanceOf(frame), frame.width, frame.height);
    },
  };
}

/** BarcodeDetector when it reads all four formats, else the library. */
export function frameDecoder(Detector: DetectorClass | undefined = (globalThis as { BarcodeDetector?: DetectorClass }).BarcodeDetector): BarcodeDecoder {
  let chosen: Promise<BarcodeDecoder> | null = null;
  const pick = () => (chosen ??= platformDecoder(Detector).then((platform) => platform ?? libraryDecoder()));
  return {
    ready: async () => (await pick()).ready(),
    decode: async (frame) => (await pick()).decode(frame),
  };
}

/** The detection box centred in a video of the given size, clipped to it. */
export function detectionRect(videoWidth: number, videoHeight: number, box: { width: number; height: number }) {
  const width = Math.max(0, Math.min(box.width, Math.floor(videoWidth)));
  const height = Math.max(0, Math.min(box.height, Math.floor(videoHeight)));
  return { x: Math.floor((videoWidth - width) / 2), y: Math.floor((videoHeight - height) / 2), width, height };
}
