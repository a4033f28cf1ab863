#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the main job: the desktop program when a
# display is there and it has been built, else a demo batch of vellory-scan on SANE's virtual
# test scanner. --demo runs the demo batch in any case.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)"

if [ "${1:-}" != "--demo" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/app/vellory ]; then
    exec build/app/vellory
fi

# Ten sheets from the test scanner's document feeder into ./scans as page001.tif ... page010.tif.
# test:0 is opened directly (no search for scanners); --overwrite replaces the pages of an earlier
# run, which --yes alone keeps.
mkdir -p scans
status=0
build/cli/vellory-scan -d test:0 -o scans -t 'page%03d.tif' -n 10 --yes --overwrite \
    --set source="Automatic Document Feeder" --set mode=Color --set resolution=300 \
    --set test-picture="Color pattern" || status=$?
ls -l scans
exit "$status"
