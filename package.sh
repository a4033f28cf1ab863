#!/usr/bin/env bash
# Makes the packages into dist/, installing what it needs: the Debian package
# (vellory_<version>_amd64.deb), the Windows installer (vellory-<version>-setup.exe) and the zip of
# the Windows programs (vellory-<version>-windows.zip). The builds are those of ./test.sh (build/,
# build-windows/, build-windows-i686/), so after the tests only the packing is left to do.
set -euo pipefail
cd "$(dirname "$0")"

mkdir -p dist
scripts/install-deps.sh --packaging
scripts/package-deb.sh "$PWD/dist"
scripts/package-windows.sh "$PWD/dist"
ls -l dist
