#!/usr/bin/env bash
# Refreshes docs/windows-main-dialog.png and docs/windows-about-box.png: vellory.exe (built by
# ./test.sh --windows into build-windows) under Wine on a display of its own, in a virtual
# desktop so that its windows have their frames, typed into and photographed with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=$PWD/build-windows/winapp/vellory.exe
[ -f "$exe" ] || { echo "build vellory.exe first: ./test.sh --windows" >&2; exit 1; }
command -v xdotool >/dev/null && command -v import >/dev/null ||
    { echo "needs xdotool and ImageMagick" >&2; exit 1; }

export WINEPREFIX=$PWD/build-windows/wineprefix-screenshots
source scripts/wine-session.sh
start_wine_session
# No settings from an earlier run: the dialog as a first start shows it, then typed into.
wine reg delete 'HKCU\Software\Ostrelle\Vellory' /f >/dev/null 2>&1 || true

wine explorer /desktop=shots,1024x768 "$exe" >/dev/null 2>&1 &
window() { # waits for a window with this title, prints its X id
    for _ in $(seq 100); do
        if id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ]; then
            echo "$id"
            return
        fi
        sleep 0.3
    done
    echo "no window \"$1\"" >&2
    return 1
}
main=$(window Vellory)
sleep 2
xdotool type --delay 30 'C:\users\Public\Documents\Scans'
xdotool key Tab
xdotool type --delay 30 'page%03d.tif'
xdotool key Tab
xdotool type --delay 30 '1'
xdotool key shift+Tab shift+Tab
sleep 1
import -window "$main" docs/windows-main-dialog.png

# The About item, last in the system menu (the caption's icon); Wine's own "About Wine" above it
# shares its mnemonic.
xdotool mousemove --window "$main" 8 8 click 1
sleep 1
xdotool key Up Return
about=$(window "About vellory")
sleep 1
import -window "$about" docs/windows-about-box.png
