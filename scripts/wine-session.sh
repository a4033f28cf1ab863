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
    trap 'wineserver -k >/dev/null 2>&1 || true; kill "$wine_session_xvfb" 2>/dev/null || true' EXIT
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
