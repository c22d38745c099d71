#!/usr/bin/env bash
# Renders the app icon (assets/icons/keyfinch.svg) to the PNGs kept in the tree: assets/icon.png
# for the window and the Android notes, and one PNG per size for the desktop's icon theme.
# Needs rsvg-convert (librsvg2-bin); run it after changing the SVG and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/../assets"
rsvg-convert -w 256 -h 256 icons/keyfinch.svg -o icon.png
for size in 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" icons/keyfinch.svg -o "icons/keyfinch-$size.png"
done
