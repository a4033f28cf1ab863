#!/usr/bin/env bash
# Saves pictures of the desktop program into docs/: the scanner window, the main dialog after a
# three-page batch on SANE's virtual test scanner, and the About box. The program runs under
# Xvfb with a throwaway configuration folder, so no setting of yours is read or changed, and
# with a SANE configuration that knows only the test backend.
#
#   docs/screenshots.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
scripts/install-deps.sh
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target vellory_screenshots

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/sane" "$scratch/runtime"
chmod 700 "$scratch/runtime"
echo test >"$scratch/sane/dll.conf"
cp /etc/sane.d/test.conf "$scratch/sane/"

rm -f docs/main-dialog.png docs/scanner-window.png docs/scanner-window-page.png docs/about-box.png
XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" \
    SANE_CONFIG_DIR="$scratch/sane" \
    timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/screenshots/vellory_screenshots" \
    "$PWD/docs"

for picture in main-dialog scanner-window scanner-window-page about-box; do
    [ -s "docs/$picture.png" ] || { echo "docs/$picture.png was not written" >&2; exit 1; }
    echo "docs/$picture.png"
done
