#!/usr/bin/env bash
# Regenerates the application icons from shapes alone (no fonts needed):
# a teal rounded square with a white "K" and a small cross. Needs ImageMagick's
# convert and python3. The PNGs and the ICO/ICNS sets are committed, so a
# build never needs this script.
set -euo pipefail
cd "$(dirname "$0")"
CONVERT=${CONVERT:-/usr/bin/convert}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Master at 1024 px; every size is scaled down from it.
"$CONVERT" -size 1024x1024 xc:none \
  -fill '#0f766e' -draw 'roundrectangle 64,64 960,960 200,200' \
  -fill white \
  -draw 'polygon 300,250 420,250 420,470 600,250 745,250 540,495 780,780 635,780 420,530 420,780 300,780' \
  -fill '#5eead4' -draw 'rectangle 790,125 840,305' -draw 'rectangle 725,190 905,240' \
  -strip "PNG32:$tmp/master.png"

for size in 16 32 48 64 128 256 512; do
  "$CONVERT" "$tmp/master.png" -resize ${size}x${size} -strip "PNG32:$tmp/$size.png"
done
cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png
cp "$tmp/512.png" icon.png
"$CONVERT" "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png" icon.ico

# ImageMagick writes no ICNS; the format is a simple list of PNG entries
# (type code, big-endian length, data) behind an "icns" header.
python3 - "$tmp" icon.icns <<'PY'
import struct, sys
tmp, out = sys.argv[1], sys.argv[2]
entries = [(b"ic11", "32"), (b"ic12", "64"), (b"ic07", "128"), (b"ic13", "256"), (b"ic08", "256"), (b"ic09", "512")]
body = b""
for code, size in entries:
    data = open(f"{tmp}/{size}.png", "rb").read()
    body += code + struct.pack(">I", len(data) + 8) + data
open(out, "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
