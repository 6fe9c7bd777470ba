// The sale id as CODE128 bars. The library only encodes; the bars are drawn
// as SVG rectangles here, so no markup from outside the page is ever parsed.
// The encoder is a large module of its own: it loads beside the page, not in
// its first chunk, and printing waits for it (`barcodeReady`).
import { useEffect, useMemo, useState } from 'react';

type Encode = (value: string) => number[];
let encode: Encode | null = null;

/** Settles once the encoder is loaded (or could not be: then no barcode is drawn). */
export const barcodeReady: Promise<void> = import('bwip-js/browser').then(
  ({ default: bwipjs }) => {
    encode = (value) => {
      try {
        const [symbol] = bwipjs.raw('code128', value) as Array<{ sbs?: number[] }>;
        return symbol?.sbs ?? [];
      } catch {
        return [];
      }
    };
  },
  () => undefined,
);

/** Bar and space widths in modules, bar first; empty when the value cannot be encoded or the encoder is not loaded. */
export function code128Modules(value: string): number[] {
  return encode?.(value) ?? [];
}

export function Barcode({ value, barWidth, height }: { value: string; barWidth: number; height: number }) {
  const [loaded, setLoaded] = useState(encode !== null);
  useEffect(() => {
    let live = true;
    if (!loaded) void barcodeReady.then(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, [loaded]);
  const modules = useMemo(() => (loaded ? code128Modules(value) : []), [loaded, value]);
  if (modules.length === 0) return null;
  const bars: Array<{ x: number; w: number }> = [];
  let x = 0;
  modules.forEach((w, i) => {
    if (i % 2 === 0) bars.push({ x: x * barWidth, w: w * barWidth });
    x += w;
  });
  const width = x * barWidth;
  return (
    <svg className="receipt-barcode" width={width} height={height} viewBox={`0 0 ${width} ${height}`} aria-hidden="true" focusable="false">
      <rect x={0} y={0} width={width} height={height} fill="#fff" />
      {bars.map((b) => (
        <rect key={b.x} x={b.x} y={0} width={b.w} height={height} fill="#000" />
      ))}
    </svg>
  );
}
