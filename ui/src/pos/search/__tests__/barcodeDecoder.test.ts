// The decoder port reads real symbols: each code is drawn by an independent
// encoder into an RGBA frame the way a canvas hands one over, then read back
// through the port. Also: which decoder the port picks, and the frames that
// hold nothing to read.
// @vitest-environment node
import bwipjs from 'bwip-js/node';
import { describe, expect, it, vi } from 'vitest';
import { detectionRect, frameDecoder, libraryDecoder, platformDecoder, type DetectorClass, type Frame } from '../barcodeDecoder';

/** A black-on-white RGBA frame of the symbol, `scale` pixels a module, with a quiet zone around it. */
function drawSymbol(bcid: string, text: string, scale = 3, quiet = 12): Frame {
  const [symbol] = bwipjs.raw(bcid, text) as unknown as [{ sbs?: number[]; pixs?: number[]; pixx?: number; pixy?: number }];
  let modules: (x: number, y: number) => boolean;
  let cols: number;
  let rows: number;
  if (symbol.sbs) {
    const bars: boolean[] = [];
    symbol.sbs.forEach((widthInModules, i) => bars.push(...Array<boolean>(widthInModules).fill(i % 2 === 0)));
    cols = bars.length;
    rows = 30;
    modules = (x) => bars[x];
  } else {
    cols = symbol.pixx!;
    rows = symbol.pixy!;
    modules = (x, y) => symbol.pixs![y * cols + x] === 1;
  }
  const width = (cols + 2 * quiet) * scale;
  const height = (rows + 2 * quiet) * scale;
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  for (let y = 0; y < rows * scale; y += 1) {
    for (let x = 0; x < cols * scale; x += 1) {
      if (!modules(Math.floor(x / scale), Math.floor(y / scale))) continue;
      const p = ((y + quiet * scale) * width + x + quiet * scale) * 4;
      data[p] = data[p + 1] = data[p + 2] = 0;
    }
  }
  return { data, width, height };
}

function blank(width: number, height: number): Frame {
  return { data: new Uint8ClampedArray(width * height * 4).fill(255), width, height };
}

describe('the barcode decoder port over the library', () => {
  it.each([
    ['EAN-13', 'ean13', '5901234123457', '5901234123457'],
    ['UPC-A', 'upca', '036000291452', '036000291452'],
    ['Code 128', 'code128', 'KV-0042/x', 'KV-0042/x'],
    ['QR', 'qrcode', 'https://kelvane.invalid/p/42?batch=7', 'https://kelvane.invalid/p/42?batch=7'],
  ])('reads a %s symbol', async (_name, bcid, text, expected) => {
    expect(await libraryDecoder().decode(drawSymbol(bcid, text))).toBe(expected);
  });

  it('answers null, not an error, for frames with nothing to read', async () => {
    const decoder = libraryDecoder();
    expect(await decoder.decode(blank(260, 160))).toBeNull();
    // A video that has not produced its first frame yet gives a 0 × 0 image.
    expect(await decoder.decode(blank(0, 0))).toBeNull();
    // A frame whose pixels are shorter than its size says must not be read past its end.
    expect(await decoder.decode({ data: new Uint8ClampedArray(16), width: 260, height: 160 })).toBeNull();
  });

  it('reports a failed load from ready, and loads again on the next try', async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error('chunk missing')).mockResolvedValue(() => 'read');
    const decoder = libraryDecoder(load);
    await expect(decoder.ready()).rejects.toThrow('chunk missing');
    expect(await decoder.decode(blank(4, 4))).toBe('read');
    expect(load).toHaveBeenCalledTimes(2);
  });
});

function fakeDetector(supported: string[] | Error, found = 'from-platform') {
  const created: string[][] = [];
  const Detector = class {
    static getSupportedFormats = async () => {
      if (supported instanceof Error) throw supported;
      return supported;
    };
    constructor(options: { formats: readonly string[] }) {
      created.push([...options.formats]);
    }
    detect = async () => [{ rawValue: found }];
  } as unknown as DetectorClass;
  return { Detector, created };
}

describe('choosing the decoder', () => {
  it('uses the platform detector only when it reads all four formats', async () => {
    const all = fakeDetector(['aztec', 'code_128', 'ean_13', 'qr_code', 'upc_a']);
    expect(await platformDecoder(all.Detector)).not.toBeNull();
    expect(all.created).toEqual([['ean_13', 'upc_a', 'code_128', 'qr_code']]);

    for (const supported of [['ean_13', 'code_128', 'qr_code'], [], new Error('not allowed')]) {
      expect(await platformDecoder(fakeDetector(supported).Detector)).toBeNull();
    }
    expect(await platformDecoder(undefined)).toBeNull();
  });

  it('falls back to the library where the platform detector misses a format', async () => {
    // A detector without QR would leave QR codes unread; the library reads them.
    const partial = fakeDetector(['ean_13', 'upc_a', 'code_128']);
    const decoder = frameDecoder(partial.Detector);
    expect(await decoder.decode(drawSymbol('qrcode', 'KV-QR-1'))).toBe('KV-QR-1');
    expect(partial.created).toEqual([]);
  });
});

describe('the detection box', () => {
  it.each([
    ['centred in a larger video', 640, 480, { x: 190, y: 160, width: 260, height: 160 }],
    ['clipped to a smaller video', 200, 100, { x: 0, y: 0, width: 200, height: 100 }],
    ['empty before the first frame', 0, 0, { x: 0, y: 0, width: 0, height: 0 }],
  ])('is %s', (_name, videoWidth, videoHeight, expected) => {
    expect(detectionRect(videoWidth, videoHeight, { width: 260, height: 160 })).toEqual(expected);
  });
});
