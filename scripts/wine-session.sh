# Sourced by ./test.sh --windows and docs/windows-screenshots.sh: a Wine session for the Windows
# build, in the prefix WINEPREFIX names (created if missing), on an Xvfb display of its own (the
# first free number from 90), with the fonts its dialogs are drawn in. Both end when the calling
# script exits.

export WINEDEBUG=-all
# No Mono or Gecko installer prompts for a prefix that never shows a browser.
export WINEDLLOVERRIDES="mscoree,mshtml="

start_wine_session() {
    # The server is started here, apart from any test: one started by the first test would keep
    # ctest's output pipe open and hang it.
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 || true # one left running by an interrupted run serves as well
    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    wine_session_xvfb=$!
    wine_session_prefixes=("$WINEPREFIX")
    trap 'for prefix in "${wine_session_prefixes[@]}"; do
              WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
          done
          kill "$wine_session_xvfb" 2>/dev/null || true' EXIT
    export DISPLAY=":$display"
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    # The dialogs' font (MS Sans Serif) and the fonts Wine draws its own parts with (Tahoma,
    # Marlett for the caption buttons), so that text takes the room it takes on Windows. MS Sans
    # Serif comes in two bitmap sets, as on Windows: sserife.fon drawn for 96 dpi and sseriff.fon
    # for 120; above 108 dpi Wine's registry names the second. Wine finds neither outside the
    # prefix, and without the one named draws the dialogs in a wider stand-in that cuts labels.
    cp -f /usr/share/wine/fonts/{tahoma.ttf,tahomabd.ttf,marlett.ttf,sserife.fon,sseriff.fon} \
        "$WINEPREFIX/drive_c/windows/Fonts/"
}

# A second prefix in the same session, whose programs load builtin DLLs from DLLPATH as well
# (WINEDLLPATH): created with it, so that the placeholders of those DLLs are installed, and with
# its server started here for the same reason as the first one's. Its server ends with the
# session.
add_wine_prefix() {
    local prefix=$1 dllpath=$2
    mkdir -p "$prefix"
    WINEPREFIX=$prefix WINEDLLPATH=$dllpath wineserver -p >/dev/null 2>&1 || true
    wine_session_prefixes+=("$prefix")
    WINEPREFIX=$prefix WINEDLLPATH=$dllpath /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
}

# After start_wine_session: a prefix beside WINEPREFIX for each dpi given ("$WINEPREFIX-dpi120"),
# a copy of it on a screen scaled to that many dots an inch. DpiScalingVer is set as on Windows 8
# and later: without it Wine makes every program DPI-aware and reads no manifest.
start_scaled_wine_prefixes() {
    # Stopped, the server writes the registry out for the copies.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    local dpi scaled
    for dpi in "$@"; do
        scaled=$WINEPREFIX-dpi$dpi
        WINEPREFIX=$scaled wineserver -k >/dev/null 2>&1 || true # one an interrupted run left
        rm -rf "$scaled"
        cp -a "$WINEPREFIX" "$scaled"
        WINEPREFIX=$scaled /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
            /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
        WINEPREFIX=$scaled /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' \
            /v DpiScalingVer /t REG_DWORD /d 0x1018 /f >/dev/null 2>&1
        # The next server starts every process at the new dpi: this one's font cache holds the
        # 96-dpi set.
        WINEPREFIX=$scaled wineserver -k >/dev/null 2>&1 || true
        WINEPREFIX=$scaled wineserver -w
    done
    for scaled in "$WINEPREFIX" "${@/#/$WINEPREFIX-dpi}"; do
        [ "$scaled" = "$WINEPREFIX" ] || wine_session_prefixes+=("$scaled")
        # Started here as in start_wine_session, and with the prefix's own services running, which
        # its first program would otherwise wait for.
        WINEPREFIX=$scaled wineserver -p >/dev/null 2>&1
        WINEPREFIX=$scaled /usr/lib/wine/wine64 reg query 'HKCU\Control Panel\Desktop' >/dev/null 2>&1
    done
}
