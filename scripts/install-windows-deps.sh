#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, when anything is missing: the
# mingw-w64 cross compiler and Wine from Debian, and libtiff and GoogleTest cross-built into
# SYSROOT (default build-windows/sysroot) from Debian's own sources. What is there already is
# reused, so a second run costs only the checks.
set -euo pipefail
cd "$(dirname "$0")/.."

sysroot=$(realpath -m "${1:-build-windows/sysroot}")
# The libtiff that Debian 12 ships in its main archive; the source of a newer security update
# leaves the mirror once the next point release takes it in, so the version is pinned.
tiff_version=4.5.0-6+deb12u4
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

packages=(
    g++-mingw-w64-x86-64-posix
    wine wine64 fonts-wine
    xvfb
    cmake make dpkg-dev
    googletest
)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# apt-get source needs the source index of bookworm, which Debian's images leave out.
sources=/etc/apt/sources.list.d/vellory-bookworm-src.sources
need_sources=false
if [ ! -f "$sysroot/lib/libtiff.a" ] && ! apt-cache showsrc tiff 2>/dev/null |
    grep -qx "Version: $tiff_version"; then
    need_sources=true
    "${sudo[@]}" tee "$sources" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
fi

if [ ${#missing[@]} -gt 0 ] || $need_sources; then
    "${sudo[@]}" apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

mkdir -p "$sysroot"
work=$(dirname "$sysroot")/sysroot-build
jobs=$(nproc)

if [ ! -f "$sysroot/lib/libtiff.a" ]; then
    echo "Building libtiff $tiff_version for Windows into $sysroot" >&2
    rm -rf "$work/tiff" && mkdir -p "$work/tiff"
    (cd "$work/tiff" && apt-get source -q "tiff=$tiff_version" >/dev/null)
    # Uncompressed pages only: no codec library, so nothing to cross-build beside it. POSIX I/O
    # (the C runtime's descriptors) instead of HANDLEs, since the page writer hands libtiff a
    # descriptor as it does on Linux.
    cmake -S "$work"/tiff/tiff-4.5.0 -B "$work/tiff/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$sysroot" -DBUILD_SHARED_LIBS=OFF \
        -Dwin32-io=OFF -Dcxx=OFF \
        -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
        -Dzlib=OFF -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djpeg12=OFF -Djbig=OFF \
        -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dpixarlog=OFF -Dtiff-opengl=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_Deflate=ON -DCMAKE_DISABLE_FIND_PACKAGE_LibLZMA=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_ZSTD=ON -DCMAKE_DISABLE_FIND_PACKAGE_WebP=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_JBIG=ON -DCMAKE_DISABLE_FIND_PACKAGE_LERC=ON \
        >"$work/tiff/configure.log"
    cmake --build "$work/tiff/build" -j "$jobs" >"$work/tiff/build.log"
    cmake --install "$work/tiff/build" >/dev/null
    rm -rf "$work/tiff"
fi

if [ ! -f "$sysroot/lib/libgtest.a" ]; then
    echo "Building GoogleTest for Windows into $sysroot" >&2
    rm -rf "$work/googletest"
    cmake -S /usr/src/googletest -B "$work/googletest" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$sysroot" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
        >/dev/null
    cmake --build "$work/googletest" -j "$jobs" >/dev/null
    cmake --install "$work/googletest" >/dev/null
    rm -rf "$work/googletest"
fi
rmdir "$work" 2>/dev/null || true
