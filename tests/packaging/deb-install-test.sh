#!/usr/bin/env bash
# The Debian package as a user meets it: checked by lintian, desktop-file-validate and appstreamcli,
# installed with apt-get on this machine, its vellory-scan run (--version, then a one-page batch
# from SANE's test device with a private SANE configuration), its vellory started on a virtual
# display and closed as a user closes it, then removed with apt-get, after which nothing of it may
# be left. Needs root (it installs a package) and DIST_DIR/vellory_<version>_amd64.deb.
#
#   tests/packaging/deb-install-test.sh DIST_DIR
set -euo pipefail

# On the virtual display, with the test's folder: the installed vellory started as a user starts
# it and its main dialog closed with Escape, as with its close box; the program must then end.
if [ "${1:-}" = "--on-display" ]; then
    work=$2
    HOME="$work/home" SANE_CONFIG_DIR="$work/sane" XDG_CONFIG_HOME="$work/config" \
        XDG_RUNTIME_DIR="$work/runtime" /usr/bin/vellory &
    program=$!
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Vellory$' 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "the main dialog did not appear" >&2
        kill -KILL "$program"
        exit 1
    fi
    # No window manager on the display: the window is given the focus directly.
    xdotool windowfocus --sync "$window" key Escape
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$program" 2>/dev/null; then
        echo "the program did not end after its dialog was closed" >&2
        kill -KILL "$program"
        exit 1
    fi
    wait "$program"
    exit
fi

dist=$(cd "${1:?usage: $0 DIST_DIR}" && pwd)
"$(dirname "$0")/../../scripts/install-deps.sh" --packaging
debs=("$dist"/vellory_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "no vellory_*_amd64.deb in $dist" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
cleanup() {
    if dpkg-query -W -f='${Status}' vellory 2>/dev/null | grep -q installed; then
        apt_get purge vellory >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
dpkg-deb -f "$deb" Package Version Architecture Depends Installed-Size

echo "== lintian"
lintian --fail-on error --no-tag-display-limit "$deb" || fail "lintian reports errors"

echo "== desktop-file-validate and appstreamcli validate"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/vellory.desktop" ||
    fail "desktop-file-validate"
metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "${metainfo[@]}" || fail "appstreamcli validate"
for size in 16 32 48 64 128 256; do
    [ -f "$work/root/usr/share/icons/hicolor/${size}x$size/apps/vellory.png" ] ||
        fail "no ${size}x$size icon"
done
[ -f "$work/root/usr/share/icons/hicolor/scalable/apps/vellory.svg" ] || fail "no scalable icon"

echo "== apt-get install"
if dpkg-query -W -f='${Status}' vellory 2>/dev/null | grep -q installed; then
    apt_get purge vellory >/dev/null # left by an earlier run
fi
apt_get install "$deb"
dpkg -L vellory | sort >"$work/installed"

echo "== vellory-scan --version"
[ "$(command -v vellory-scan)" = /usr/bin/vellory-scan ] || fail "vellory-scan is not /usr/bin's"
said=$(/usr/bin/vellory-scan --version)
[ "$said" = "vellory-scan $version" ] || fail "--version said \"$said\", not \"vellory-scan $version\""

echo "== a one-page batch from test:0"
mkdir -p "$work/sane" "$work/config" "$work/pages"
echo test >"$work/sane/dll.conf"
SANE_CONFIG_DIR="$work/sane" XDG_CONFIG_HOME="$work/config" timeout -s KILL 60 \
    /usr/bin/vellory-scan -d test:0 -o "$work/pages" -t 'page%03d.tif' -n 1 --yes \
    --set mode=Color --set resolution=75 || fail "the batch ended with status $?"
if [ "$(head -c 4 "$work/pages/page001.tif" 2>/dev/null | od -An -tx1 | tr -d ' ')" != 49492a00 ]; then
    fail "page001.tif is not a little-endian TIFF file"
fi
ls -l "$work/pages"

echo "== vellory started on a virtual display and closed"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# xvfb-run's shell passes on no functions: the script runs itself on the display.
xvfb-run -a -s "-screen 0 1366x768x24" "$0" --on-display "$work" ||
    fail "vellory did not start and close"

echo "== apt-get remove"
apt_get remove vellory
if dpkg-query -W -f='${Status}' vellory 2>/dev/null | grep -q "ok installed"; then
    fail "vellory is still installed"
fi
while read -r path; do
    # Folders the package shares with others (/usr, /usr/bin, ...) stay; its own must go.
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        if [ -z "$(ls -A "$path")" ] || [[ "$path" == */vellory ]]; then
            fail "left: $path/"
        fi
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "left: $path"
    fi
done <"$work/installed"

if [ "$failures" -ne 0 ]; then
    echo "deb-install-test: $failures failures" >&2
    exit 1
fi
echo "deb-install-test: all passed"
