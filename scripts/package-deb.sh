#!/usr/bin/env bash
# Builds build/ (as ./run.sh and ./test.sh do) and makes the Debian package from its install rules
# with CPack: DIST_DIR/vellory_<version>_amd64.deb.
#
#   scripts/package-deb.sh DIST_DIR
set -euo pipefail
dist=$(mkdir -p "${1:?usage: $0 DIST_DIR}" && cd "$1" && pwd)
cd "$(dirname "$0")/.."

cmake -S . -B build ${VELLORY_WERROR:+-DVELLORY_WERROR="$VELLORY_WERROR"} >/dev/null
cmake --build build -j "$(nproc)"
rm -f "$dist"/vellory_*_amd64.deb
(cd build && cpack -G DEB -B "$PWD/_packages" >/dev/null)
mv build/_packages/vellory_*_amd64.deb "$dist/"
rm -rf build/_packages
ls -l "$dist"/vellory_*_amd64.deb
