#!/usr/bin/env bash
# Rasterises the SVG sources into the PNGs the page and the native shell embed.
# The PNGs are committed, so a normal build does not need rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "render.sh: rsvg-convert not found (apt-get install librsvg2-bin)" >&2; exit 1; }

assets=../src/assets
mkdir -p "$assets" out/icons ../public

# Page images at twice their largest shown size, for sharp rendering on high-density screens.
rsvg-convert -w 320 -h 320 mascot.svg -o "$assets/pocavel-ghost.png"
rsvg-convert -w 320 -h 320 mascot-cleaning.svg -o "$assets/pocavel-cleaning.png"
rsvg-convert -w 320 -h 320 mascot-done.svg -o "$assets/pocavel-complete.png"
rsvg-convert -w 320 -h 160 switch-on.svg -o "$assets/switch-on.png"
rsvg-convert -w 320 -h 160 switch-off.svg -o "$assets/switch-off.png"
cp favicon.svg ../public/favicon.svg

# Tray picture and bundle icons for the native shell.
rsvg-convert -w 32 -h 32 tray.svg -o out/tray-32.png
rsvg-convert -w 32 -h 32 icon.svg -o out/icons/32x32.png
rsvg-convert -w 128 -h 128 icon.svg -o out/icons/128x128.png
rsvg-convert -w 256 -h 256 icon.svg -o out/icons/128x128@2x.png
echo "render.sh: done"
