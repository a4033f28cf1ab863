#!/usr/bin/env bash
# Builds and runs every test. With --sanitize: a separate build with AddressSanitizer and
# UndefinedBehaviorSanitizer, failing on any report. With --windows: the Windows build
# (cross-built with mingw-w64 into build-windows) and its tests, run under Wine.
# VELLORY_WERROR=ON (or OFF) in the environment turns compiler warnings into errors (or back)
# in that build folder; CI sets it.
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--windows" ]; then
    build=build-windows
    sysroot=$PWD/$build/sysroot
    scripts/install-windows-deps.sh "$sysroot"
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DVELLORY_WINDOWS_SYSROOT="$sysroot" ${VELLORY_WERROR:+-DVELLORY_WERROR="$VELLORY_WERROR"} \
        >/dev/null
    cmake --build "$build" -j "$(nproc)"
    # A Wine prefix of its own, thrown away with the build: its registry is the one the tests
    # write. No Mono or Gecko installer prompts for a prefix that never shows a browser.
    export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # The server is started here, apart from ctest: one started by the first test would keep
    # ctest's output pipe open and hang it.
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 || true # one left running by an interrupted run serves as well
    # The dialog program's tests show real windows: a display of their own, on the first free
    # number from 90.
    display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'wineserver -k >/dev/null 2>&1 || true; kill "$xvfb" 2>/dev/null || true' EXIT
    export DISPLAY=":$display"
    wineboot -i >/dev/null 2>&1
    # The dialogs' font (MS Sans Serif) and the fonts Wine draws its own parts with (Tahoma,
    # Marlett for the caption buttons), so that text takes the room it takes on Windows.
    cp -f /usr/share/wine/fonts/{tahoma.ttf,tahomabd.ttf,marlett.ttf,sserife.fon} \
        "$WINEPREFIX/drive_c/windows/Fonts/"
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 120
    exit
fi

build=build
options=()
if [ "${1:-}" = "--sanitize" ]; then
    build=build-sanitize
    options=(-DVELLORY_SANITIZE=ON -DVELLORY_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi

if [ -n "${VELLORY_WERROR:-}" ]; then
    options+=(-DVELLORY_WERROR="$VELLORY_WERROR")
fi

scripts/install-deps.sh
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
# A test that hangs fails after two minutes instead of holding the whole run.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 120
