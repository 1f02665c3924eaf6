#!/usr/bin/env bash
# Draws the program's own pictures into resources/imgs/ with ImageMagick (package imagemagick).
# The PNGs are committed; run this again only after changing a picture here.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$ROOT/resources/imgs"
BEBAS="$ROOT/resources/fonts/BebasNeue.otf"
SANS="$ROOT/resources/fonts/helr45w.ttf"
mkdir -p "$OUT"

# The real ImageMagick, not a wrapper that happens to be earlier on PATH.
CONVERT=convert
[ -x /usr/bin/convert ] && CONVERT=/usr/bin/convert

GREY='rgb(51,51,51)'
AMBER='rgb(249,191,0)'
# -strip and a fixed date keep the files byte-identical between runs.
SAVE=(-strip -depth 8 -define png:exclude-chunks=date,time)

# Window background 620x750: dark grey header with the amber name, light body so the pages' black
# texts stay readable, amber rules, dark grey footer line under the small buttons.
"$CONVERT" -size 620x750 gradient:'#f4f4f4-#d6d6d6' \
    -fill "$GREY" -draw 'rectangle 0,0 619,52' \
    -fill "$AMBER" -draw 'rectangle 0,53 619,56' \
    -fill "$AMBER" -font "$BEBAS" -pointsize 40 -gravity northwest -annotate +20+6 'LIRANO4' \
    -fill 'rgb(200,200,200)' -font "$BEBAS" -pointsize 24 -annotate +132+18 'MANAGER' \
    -fill 'rgb(249,191,0)' -draw 'rectangle 0,724 619,725' \
    -fill "$GREY" -draw 'rectangle 0,747 619,749' \
    -fill 'none' -stroke 'rgb(170,170,170)' -strokewidth 1 -draw 'roundrectangle 14,62 605,627 8,8' \
    "${SAVE[@]}" "$OUT/sfondo_prog.png"

# Success and failure, 150x150 (drawn at 200 and scaled for smooth edges).
"$CONVERT" -size 200x200 xc:none \
    -fill "$GREY" -stroke "$AMBER" -strokewidth 6 -draw 'circle 100,100 100,6' \
    -fill none -stroke "$AMBER" -strokewidth 22 -draw 'stroke-linecap round stroke-linejoin round polyline 52,104 86,140 150,66' \
    -resize 150x150 "${SAVE[@]}" "$OUT/ok.png"

"$CONVERT" -size 200x200 xc:none \
    -fill "$GREY" -stroke 'rgb(214,48,38)' -strokewidth 6 -draw 'circle 100,100 100,6' \
    -fill none -stroke 'rgb(214,48,38)' -strokewidth 22 \
    -draw 'stroke-linecap round line 62,62 138,138' -draw 'stroke-linecap round line 138,62 62,138' \
    -resize 150x150 "${SAVE[@]}" "$OUT/ko.png"

# The player, small: a dark box with an amber display and the name.
"$CONVERT" -size 88x60 xc:none \
    -fill "$GREY" -stroke 'rgb(20,20,20)' -strokewidth 1 -draw 'roundrectangle 1,4 86,58 7,7' \
    -fill "$AMBER" -stroke none -draw 'roundrectangle 8,10 56,36 3,3' \
    -fill "$GREY" -font "$BEBAS" -pointsize 20 -gravity northwest -annotate +12+11 'L4' \
    -fill 'rgb(200,200,200)' -draw 'circle 71,23 71,15' \
    -fill "$GREY" -draw 'circle 71,23 71,19' \
    -fill "$AMBER" -font "$BEBAS" -pointsize 13 -annotate +9+41 'LIRANO4' \
    "${SAVE[@]}" "$OUT/lirano88x60.png"

# How to connect: a computer on the left, the player on the right, the USB cable between them.
"$CONVERT" -size 551x381 xc:none \
    -fill "$GREY" -stroke 'rgb(20,20,20)' -strokewidth 2 -draw 'roundrectangle 20,60 250,220 10,10' \
    -fill 'rgb(120,160,200)' -stroke none -draw 'rectangle 34,74 236,206' \
    -fill "$GREY" -draw 'polygon 110,220 160,220 175,265 95,265' \
    -fill "$GREY" -draw 'roundrectangle 60,262 210,276 5,5' \
    -fill 'rgb(240,240,240)' -font "$SANS" -pointsize 18 -gravity northwest -annotate +124+128 'PC' \
    -fill "$GREY" -stroke 'rgb(20,20,20)' -strokewidth 2 -draw 'roundrectangle 330,110 530,260 12,12' \
    -fill "$AMBER" -stroke none -draw 'roundrectangle 345,125 450,190 4,4' \
    -fill "$GREY" -font "$BEBAS" -pointsize 34 -annotate +362+135 'L4' \
    -fill 'rgb(200,200,200)' -draw 'circle 490,158 490,138' \
    -fill "$GREY" -draw 'circle 490,158 490,146' \
    -fill "$AMBER" -font "$BEBAS" -pointsize 28 -annotate +348+210 'LIRANO4' \
    -fill none -stroke 'rgb(30,30,30)' -strokewidth 6 \
    -draw 'path "M 256,190 C 300,190 280,235 322,235"' \
    -fill 'rgb(30,30,30)' -stroke none -draw 'rectangle 246,182 260,198' -draw 'rectangle 318,227 332,243' \
    -fill "$GREY" -font "$BEBAS" -pointsize 30 -annotate +268+240 'USB' \
    -fill "$GREY" -font "$BEBAS" -pointsize 26 -annotate +360+275 'ON' \
    -fill "$AMBER" -stroke "$GREY" -strokewidth 2 -draw 'circle 400,289 400,281' \
    "${SAVE[@]}" "$OUT/collega.png"

# Delete action: a red disc with a white cross.
"$CONVERT" -size 64x64 xc:none \
    -fill 'rgb(214,48,38)' -stroke 'rgb(120,20,15)' -strokewidth 2 -draw 'circle 32,32 32,3' \
    -fill none -stroke white -strokewidth 8 \
    -draw 'stroke-linecap round line 20,20 44,44' -draw 'stroke-linecap round line 44,20 20,44' \
    "${SAVE[@]}" "$OUT/chiudi.png"

echo "Pictures written to $OUT"
