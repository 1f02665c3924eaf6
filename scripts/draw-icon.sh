#!/usr/bin/env bash
# Draws the application icon (a stylised player with an amber disc on dark grey) in the usual sizes.
# Needs ImageMagick's convert. The PNGs are committed; run this only to change the drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=packaging/icons
mkdir -p "$out"
big=$(mktemp --suffix=.png)
convert -size 512x512 xc:none \
    -fill 'rgb(51,51,51)' -draw 'roundrectangle 16,16 496,496 80,80' \
    -fill 'rgb(249,191,0)' -draw 'circle 256,236 256,86' \
    -fill 'rgb(51,51,51)' -draw 'circle 256,236 256,196' \
    -fill 'rgb(249,191,0)' -draw 'roundrectangle 106,410 406,446 18,18' \
    "$big"
for s in 16 32 48 64 128 256 512; do
    convert "$big" -resize ${s}x${s} "$out/lirano4manager-$s.png"
done
rm -f "$big"
