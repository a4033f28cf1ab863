#!/usr/bin/env bash
# Builds what Windows users download, into DIST_DIR:
#   vellory-VERSION-setup.exe    the installer of both programs, for 64-bit Windows
#                                (packaging/windows/vellory.nsi)
#   vellory-VERSION-windows.zip  x64/ and x86/, each vellory.exe with the DLLs it needs, and a
#                                README.txt, for running without installing
# Only the vellory target is built, in the build folders and configuration of
# ./test.sh --windows (scripts/configure-windows.sh), so neither build redoes the other's work.
# VERSION is the one the build gives the program. Each build step takes the build lock
# (/tmp/vellory-build.lock) itself, as scripts/build-wine-sane-source.sh does, so the script must
# not be run under that lock: it would wait for itself.
#
#   scripts/package-windows.sh DIST_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 DIST_DIR" >&2; exit 2; }
dist=$(realpath -m "$1")
cd "$(dirname "$0")/.."

scripts/install-deps.sh --packaging
scripts/install-windows-deps.sh

declare -A builds
for architecture in x86_64 i686; do
    builds[$architecture]=$(scripts/configure-windows.sh "$architecture")
    flock /tmp/vellory-build.lock cmake --build "${builds[$architecture]}" -j "$(nproc)" \
        --target vellory
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${builds[x86_64]}/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in ${builds[x86_64]}/CMakeCache.txt" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Copies FILE, a program or DLL of ARCHITECTURE, stripped, into FOLDER, and with it every DLL it
# needs that Windows does not ship (those Wine ships a builtin of), from the toolchain or the
# sysroot. The copies are stripped; the build's own files are left as they are.
stage_with_dlls() {
    local architecture=$1 file=$2 folder=$3 dll found
    [ -f "$folder/$(basename "$file")" ] && return
    cp "$file" "$folder/"
    "$architecture-w64-mingw32-strip" "$folder/$(basename "$file")"
    for dll in $("$architecture-w64-mingw32-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
        [ -f "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/${dll,,}" ] && continue
        found=$("$architecture-w64-mingw32-g++-posix" -print-file-name="$dll")
        [ -f "$found" ] || found=${builds[$architecture]}/sysroot/bin/$dll
        if [ ! -f "$found" ]; then
            echo "$file needs $dll, which is neither in the toolchain nor in the sysroot" >&2
            exit 1
        fi
        stage_with_dlls "$architecture" "$found" "$folder"
    done
}

mkdir -p "$stage/x64" "$stage/x86" "$dist"
stage_with_dlls x86_64 "${builds[x86_64]}/winapp/vellory.exe" "$stage/x64"
stage_with_dlls i686 "${builds[i686]}/winapp/vellory.exe" "$stage/x86"

setup=$dist/vellory-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
    packaging/windows/vellory.nsi

# Windows line ends, for Notepad.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
archive=$dist/vellory-$version-windows.zip
rm -f "$archive"
(cd "$stage" && zip -q -X -r "$archive" README.txt x64 x86)

ls -l "$setup" "$archive"
