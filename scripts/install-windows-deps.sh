#!/usr/bin/env bash
# Installs what the Windows builds and their tests under Wine need, when anything is missing: the
# mingw-w64 cross compilers and Wine from Debian (its 32-bit part where the machine runs 32-bit
# code), and for each architecture libtiff and GoogleTest cross-built into a sysroot of its own
# from Debian's own sources.
#
#   scripts/install-windows-deps.sh [ARCHITECTURE=SYSROOT]...
#
# ARCHITECTURE is x86_64 or i686 (cmake/mingw-w64-ARCHITECTURE.cmake); without arguments both,
# into build-windows/sysroot and build-windows-i686/sysroot. The packages for both are installed
# whatever is asked. What is there already is reused, so a second run costs only the checks.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(x86_64=build-windows/sysroot i686=build-windows-i686/sysroot)
for target in "${targets[@]}"; do
    case "$target" in
    x86_64=?* | i686=?*) ;;
    *)
        echo "usage: $0 [x86_64=SYSROOT] [i686=SYSROOT]" >&2
        exit 2
        ;;
    esac
done

# The libtiff that Debian 12 ships in its main archive; the source of a newer security update
# leaves the mirror once the next point release takes it in, so the version is pinned.
tiff_version=4.5.0-6+deb12u4

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

packages=(
    g++-mingw-w64-x86-64-posix
    g++-mingw-w64-i686-posix
    binutils
    wine wine64 fonts-wine
    xvfb
    cmake make dpkg-dev
    googletest
    # The tests that scan through Wine's SANE source compare with SANE's own page.
    sane-utils
)

updated=false
install_missing() {
    local package missing=()
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    if ! $updated; then
        "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
        updated=true
    fi
    echo "Installing: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q \
        --no-install-recommends "${missing[@]}"
}

# Whether this machine runs 32-bit x86 Linux programs, tried with the smallest one (exit(0),
# assembled by binutils). A kernel without IA-32 emulation, or a virtual machine whose hypervisor
# gives user space no 32-bit mode (a PVM guest), refuses it with "Exec format error".
runs_32_bit_code() {
    local probe status=0
    probe=$(mktemp -d)
    printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' >"$probe/exit.s"
    as --32 -o "$probe/exit.o" "$probe/exit.s" && ld -m elf_i386 -o "$probe/exit" "$probe/exit.o" &&
        "$probe/exit" 2>/dev/null || status=1
    rm -rf "$probe"
    return $status
}

source scripts/bookworm-sources.sh
need_tiff=false
for target in "${targets[@]}"; do
    [ -f "$(realpath -m "${target#*=}")/lib/libtiff.a" ] || need_tiff=true
done
if $need_tiff && ! has_source_version tiff "$tiff_version"; then
    add_bookworm_sources
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
    updated=true
fi

install_missing "${packages[@]}"

# wine32 is the 32-bit loader and DLLs (i386, beside the amd64 wine64): the 32-bit program runs
# in the same kind of prefix as the 64-bit one, as a 32-bit program does on 64-bit Windows. Where
# no 32-bit code runs it is left out: Debian's wine command prefers the 32-bit loader whenever
# wine32 is installed, so 64-bit programs would stop starting too.
if runs_32_bit_code; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
        updated=false
    fi
    install_missing wine32:i386
else
    echo "This machine cannot run 32-bit x86 code: wine32 is not installed, and the 32-bit" \
        "Windows program is built but cannot be tested here" >&2
fi

jobs=$(nproc)
for target in "${targets[@]}"; do
    architecture=${target%%=*}
    sysroot=$(realpath -m "${target#*=}")
    toolchain=$PWD/cmake/mingw-w64-$architecture.cmake
    mkdir -p "$sysroot"
    work=$(dirname "$sysroot")/sysroot-build

    if [ ! -f "$sysroot/lib/libtiff.a" ]; then
        echo "Building libtiff $tiff_version for Windows $architecture into $sysroot" >&2
        rm -rf "$work/tiff" && mkdir -p "$work/tiff"
        (cd "$work/tiff" && apt-get source -q "tiff=$tiff_version" >/dev/null)
        # Uncompressed pages only: no codec library, so nothing to cross-build beside it. POSIX
        # I/O (the C runtime's descriptors) instead of HANDLEs, since the page writer hands
        # libtiff a descriptor as it does on Linux.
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
        echo "Building GoogleTest for Windows $architecture into $sysroot" >&2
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
done
