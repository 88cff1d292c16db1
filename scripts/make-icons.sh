#!/usr/bin/env bash
# Makes the PNG icons, data/icons/NxN/changePin.png, from data/changePin.svg
# at every hicolor size the package installs. Run by hand after a change to
# the SVG, and commit the result: the build and the package take the PNGs as
# they are, so neither needs an SVG renderer (rsvg-convert, from
# librsvg2-bin, is needed here only).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "make-icons.sh: rsvg-convert (librsvg2-bin) is needed" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "data/icons/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" --output "data/icons/${size}x${size}/changePin.png" data/changePin.svg
done
