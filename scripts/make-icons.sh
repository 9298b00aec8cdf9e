#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from packaging/icons/quorvane.svg.
# Run after changing the SVG and commit the PNGs (needs rsvg-convert, package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "quorvane-$size.png" quorvane.svg
done
