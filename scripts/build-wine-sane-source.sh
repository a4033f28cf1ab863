#!/usr/bin/env bash
# Builds Wine's own TWAIN data source (dlls/sane.ds, which drives the host's SANE library) from
# Debian's source of the Wine that is installed, so that tests under Wine scan through a source
# nobody on this project wrote. The results land in OUTDIR in the layout WINEDLLPATH expects:
#   OUTDIR/x86_64-windows/sane.ds  OUTDIR/x86_64-unix/sane.so
# Only the 64-bit source is built: these machines' kernel runs no 32-bit program, and installing
# wine32:i386 would make /usr/bin/wine start its 32-bit loader, which breaks 64-bit runs too.
#
# Usage: scripts/build-wine-sane-source.sh [--keep-work] OUTDIR
# The work folder OUTDIR.work (Debian's source, generated files, build trees) is removed at the
# end unless --keep-work is given. When OUTDIR holds the results already, nothing is done.
set -euo pipefail

usage() {
    echo "usage: $0 [--keep-work] OUTDIR" >&2
    exit 2
}

keep_work=false
outdir=
for arg in "$@"; do
    case $arg in
    --keep-work) keep_work=true ;;
    -*) usage ;;
    *)
        [ -z "$outdir" ] || usage
        outdir=$arg
        ;;
    esac
done
[ -n "$outdir" ] || usage

patches=$(cd "$(dirname "$0")" && pwd)/wine-sane-source
outdir=$(realpath -m "$outdir")
work=$outdir.work

# The Wine that runs the data source: its unix side is linked against this ntdll.so, so the
# source has to be the same version.
wine_version=8.0~repack-4
ntdll=/usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so

# What the results were built with: a change of the patches builds them again.
stamp=$(cat "$patches"/*.patch | sha256sum | cut -d' ' -f1)
if [ -s "$outdir/x86_64-windows/sane.ds" ] && [ -s "$outdir/x86_64-unix/sane.so" ] &&
    [ "$(cat "$outdir/patches.sha256" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
apt_get() {
    # Other sessions may be installing at the same time.
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 "$@"
}

packages=(
    wine64 dpkg-dev xz-utils patch
    gcc make flex bison perl autoconf
    autotools-dev # config.sub and config.guess, which the repack leaves out
    libsane-dev
    gcc-mingw-w64-x86-64-posix # --with-mingw builds the Windows half as a PE file
)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

source "$(dirname "$patches")/bookworm-sources.sh"
need_sources=false
if ! has_source_version wine "$wine_version"; then
    need_sources=true
    add_bookworm_sources
fi

if [ ${#missing[@]} -gt 0 ] || $need_sources; then
    apt_get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

rm -rf "$work"
mkdir -p "$work"
cleanup() {
    $keep_work || rm -rf "$work"
}
trap cleanup EXIT

echo "Fetching the source of wine $wine_version into $work" >&2
(cd "$work" && apt-get source -q "wine=$wine_version" >"$work/source.log" 2>&1)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'wine-*')

# What debian/rules does before configure, as far as this data source needs it: the server
# protocol header (make_requests, into the placeholders its generate script lays) and the
# icon sources that makedep resolves. The Unicode, OpenGL and Vulkan tables it also
# generates need packages of their own and none of them is compiled here.
(
    cd "$src"
    ./debian/scripts/generate server/trace.generated make_requests
    ./debian/scripts/generate server/request.generated make_requests
    ./tools/make_requests >/dev/null
    sed -n 's/^\t\(ln -sf \.\.\/\.\.\/.*\)$/\1/p' debian/rules | sh -e
    ln -sf /usr/share/misc/config.sub /usr/share/misc/config.guess tools/

    # Files the repack removed (debian/copyright lists them) stay as empty placeholders where
    # a Makefile.in names them: makedep opens each one, but this build compiles none.
    mapfile -t excluded < <(awk '/^Files-Excluded:/ { on = 1; next }
                                 on && /^ / { print $1; next } on { exit }' debian/copyright)
    find . -name Makefile.in -not -path './debian/*' -not -path './.pc/*' \
        -exec grep -oH '[A-Za-z0-9_./-]*\.[A-Za-z0-9]*' {} + |
        while IFS=: read -r makefile word; do
            path=$(dirname "${makefile#./}")/$word
            [ -e "$path" ] && continue
            for pattern in "${excluded[@]}"; do
                # shellcheck disable=SC2053 # the pattern is a glob on purpose
                if [[ $path == $pattern ]]; then
                    mkdir -p "$(dirname "$path")"
                    : >"$path"
                    break
                fi
            done
        done
    for path in "${excluded[@]}"; do
        case $path in *'*'*) continue ;; esac
        [ -e "$path" ] || { mkdir -p "$(dirname "$path")" && : >"$path"; }
    done

    # Forced: configure itself is among the placeholders just laid, and autom4te skips an
    # output whose mtime is not older than its cache, which within one second it is not.
    autoconf --force
    autoheader --force

    for patch in "$patches"/*.patch; do
        patch -p1 --quiet <"$patch"
    done
)

# Everything Wine can leave out is left out: only the data source, its import libraries and
# the build tools get compiled.
configure_flags=(
    --with-mingw --with-sane --without-x --disable-tests --disable-win16
    --without-alsa --without-capi --without-coreaudio --without-cups --without-dbus
    --without-fontconfig --without-freetype --without-gettext --without-gphoto --without-gnutls
    --without-gssapi --without-gstreamer --without-inotify --without-krb5 --without-netapi
    --without-opencl --without-opengl --without-osmesa --without-oss --without-pcap
    --without-pulse --without-sdl --without-udev --without-unwind --without-usb --without-v4l2
    --without-vulkan
)

build=$work/build
mkdir -p "$build/dlls/ntdll"
(cd "$build" && "$src/configure" -q --enable-win64 "${configure_flags[@]}" >configure.log 2>&1) || {
    tail -20 "$build/configure.log" >&2
    exit 1
}
grep -q '^SANE_LIBS = .*sane' "$build/Makefile" || {
    echo "configure found no SANE; see $build/configure.log" >&2
    exit 1
}

# The unix half links against the installed ntdll.so, which make is told not to rebuild:
# building it would take most of Wine's unix side.
ln -sf "$(realpath "$ntdll")" "$build/dlls/ntdll/ntdll.so"
echo "Building sane.ds (a few minutes)" >&2
start=$SECONDS
flock /tmp/vellory-build.lock make -C "$build" -j "$(nproc)" -o dlls/ntdll/ntdll.so \
    dlls/sane.ds/all >"$build/build.log" 2>&1 || {
    tail -30 "$build/build.log" >&2
    exit 1
}
echo "sane.ds built in $((SECONDS - start)) s" >&2

mkdir -p "$outdir/x86_64-windows" "$outdir/x86_64-unix"
install -m 644 "$build/dlls/sane.ds/x86_64-windows/sane.ds" "$outdir/x86_64-windows/sane.ds"
install -m 755 "$build/dlls/sane.ds/sane.so" "$outdir/x86_64-unix/sane.so"
echo "$stamp" >"$outdir/patches.sha256"
