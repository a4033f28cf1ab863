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
    # write. The dialog program's tests show real windows on the session's display.
    export WINEPREFIX=$PWD/$build/wineprefix
    source scripts/wine-session.sh
    start_wine_session
    # The dialogs' tests on scaled screens (tests/winapp/CMakeLists.txt).
    start_scaled_wine_prefixes 120 144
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
