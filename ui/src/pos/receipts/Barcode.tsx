// The sale id as CODE128 bars. The library only encodes; the bars are drawn
// as SVG rectangles here, so no markup from outside the page is ever parsed.
import { useMemo } from 'react';
import bwipjs from 'bwip-js/browser';

/** Bar and space widths in modules, bar first; empty when the value cannot be encoded. */
export function code128Modules(value: string): number[] {
  try {
    const [symbol] = bwipjs.raw('code128', value) as Array<{ sbs?: number[] }>;
    return symbol?.sbs ?? [];
  } catch {
    return [];
  }
}

export function Barcode({ value, barWidth, height }: { value: string; barWidth: number; height: number }) {
  const modules = useMemo(() => code128Modules(value), [value]);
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
