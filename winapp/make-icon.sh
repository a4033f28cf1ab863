#!/usr/bin/env bash
# Writes winapp/vellory.ico (checked in) from the picture the Linux program draws in
# app/AppIcon.cpp: its 16, 32, 48 and 256 pixel images (the sizes Windows shows), packed by
# ImageMagick as 32-bit images with their alpha. Run again only when that picture changes.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046 # pkg-config's flags are words
g++ -std=c++20 -fPIC -I. app/IconFiles.cpp app/AppIcon.cpp -o "$work/icon-files" \
    $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
QT_QPA_PLATFORM=offscreen "$work/icon-files" "$work"
convert "$work/vellory-16.png" "$work/vellory-32.png" "$work/vellory-48.png" \
    "$work/vellory-256.png" winapp/vellory.ico
