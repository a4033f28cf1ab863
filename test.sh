#!/usr/bin/env bash
# Builds and runs every test. With --sanitize: a separate build with AddressSanitizer and
# UndefinedBehaviorSanitizer, failing on any report. With --packages: the packages made and each
# installed, run and removed (see ./package.sh). With --windows: the Windows programs,
# cross-built with mingw-w64, 64-bit into build-windows and 32-bit into build-windows-i686, and
# each one's tests run under Wine in a prefix of its own; a failure in either fails the run.
# VELLORY_WERROR=ON (or OFF) in the environment turns compiler warnings into errors (or back)
# in that build folder; CI sets it.
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--packages" ]; then
    # The packages as users get them: made by ./package.sh from the builds above, then each one
    # installed, its programs run, and removed again (the .deb on this machine, the Windows
    # installer in a Wine prefix of its own).
    ./package.sh
    tests/packaging/deb-install-test.sh dist
    tests/packaging/windows-installer-test.sh dist
    exit
fi

if [ "${1:-}" = "--windows" ]; then
    architectures=(x86_64 i686)
    build_of() { [ "$1" = x86_64 ] && echo build-windows || echo "build-windows-$1"; }
    targets=()
    for architecture in "${architectures[@]}"; do
        targets+=("$architecture=$(build_of "$architecture")/sysroot")
    done
    started=$SECONDS
    scripts/install-windows-deps.sh "${targets[@]}"
    echo "windows: dependencies in place in $((SECONDS - started)) s" >&2

    failed=()
    for architecture in "${architectures[@]}"; do
        started=$SECONDS
        build=$(scripts/configure-windows.sh "$architecture")
        cmake --build "$build" -j "$(nproc)"
        echo "windows $architecture: built in $((SECONDS - started)) s" >&2

        # Debian's 32-bit Wine loader, which 32-bit programs need: scripts/install-windows-deps.sh
        # leaves it out where the machine cannot run 32-bit x86 code at all.
        if [ "$architecture" = i686 ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
            echo "windows i686: TESTS NOT RUN: this machine cannot run 32-bit x86 code, so Wine" \
                "cannot run the 32-bit program (built, not tested)" >&2
            continue
        fi
        started=$SECONDS
        # A Wine prefix of its own, thrown away with the build: its registry is the one the
        # tests write. The dialog program's tests show real windows on the session's display.
        # The session (Xvfb, wineserver) ends with the subshell.
        if ! (
            export WINEPREFIX=$PWD/$build/wineprefix
            source scripts/wine-session.sh
            start_wine_session
            # The dialogs' tests on scaled screens (tests/winapp/CMakeLists.txt).
            start_scaled_wine_prefixes 120 144
            if [ "$architecture" = x86_64 ]; then
                add_wine_prefix "$PWD/$build/wineprefix-sane" "$PWD/$build/wine-sane-source"
            fi
            ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 120
        ); then
            failed+=("$architecture")
        fi
        echo "windows $architecture: tests ran in $((SECONDS - started)) s" >&2
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "windows: tests failed for ${failed[*]}" >&2
        exit 1
    fi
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
