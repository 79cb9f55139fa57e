#!/usr/bin/env bash
# Draws the program icon once (ImageMagick) in its nine sizes; the PNGs are
# kept beside this script. A photo frame with a mountain and a sun on a
# cool-blue tile, and an arrow: an old picture made new.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#2f5f8a' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#dbe8f3' -draw 'roundrectangle 36,52 204,196 10,10' \
  -fill '#9cc3e2' -draw 'rectangle 50,66 190,182' \
  -fill '#f6c945' -draw 'circle 158,98 172,98' \
  -fill '#3f7f5c' -draw 'polygon 50,182 100,112 138,160 160,138 190,182' \
  -stroke '#2f5f8a' -strokewidth 4 -fill '#ffffff' -draw 'polygon 120,190 180,190 180,168 224,204 180,240 180,218 120,218' \
  -depth 8 PNG32:lumetra-256.png
for lado in 128 96 72 64 48 32 24 16; do
  convert lumetra-256.png -filter Lanczos -resize "${lado}x${lado}" -depth 8 PNG32:"lumetra-${lado}.png"
done
