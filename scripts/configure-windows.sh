#!/usr/bin/env bash
# Configures the Windows build of one architecture (x86_64 or i686) in its build folder, the one
# configuration that ./test.sh --windows and scripts/package-windows.sh both build in, and prints
# that folder. The sysroot must be in place (scripts/install-windows-deps.sh).
#
#   scripts/configure-windows.sh ARCHITECTURE
#
# VELLORY_WERROR=ON (or OFF) in the environment turns compiler warnings into errors (or back).
set -euo pipefail
cd "$(dirname "$0")/.."

architecture=${1:-}
case "$architecture" in
x86_64) build=build-windows ;;
i686) build=build-windows-i686 ;;
*)
    echo "usage: $0 x86_64|i686" >&2
    exit 2
    ;;
esac

# Wine's own SANE data source, for the tests that scan through a source nobody here wrote; built
# once into the build folder. Only 64-bit: see the script.
wine_sane=()
if [ "$architecture" = x86_64 ]; then
    scripts/build-wine-sane-source.sh "$PWD/$build/wine-sane-source" >&2
    wine_sane=(-DVELLORY_WINE_SANE_SOURCE="$PWD/$build/wine-sane-source"
        -DVELLORY_WINE_SANE_PREFIX="$PWD/$build/wineprefix-sane")
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$architecture.cmake" \
    -DVELLORY_WINDOWS_SYSROOT="$PWD/$build/sysroot" "${wine_sane[@]}" \
    ${VELLORY_WERROR:+-DVELLORY_WERROR="$VELLORY_WERROR"} >/dev/null
echo "$build"
