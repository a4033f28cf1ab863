#!/usr/bin/env bash
# Installs Vellory from DIST_DIR's vellory-*-setup.exe in a fresh Wine prefix of its own, silently
# as an administrator's script would, runs and closes the installed program, uninstalls it
# silently, and checks each step as a user would find it: the files in Program Files (the x86
# and x64 folders of DIST_DIR's zip, and the uninstaller), the two Start menu shortcuts, the
# entry in Programs and Features, and after uninstalling none of them, but the user's settings
# (HKCU\Software\Ostrelle\Vellory) still there. Only the 64-bit program is started: this
# machine's Wine runs no 32-bit code. Prints each failure; exits non-zero on any.
#
#   tests/packaging/windows-installer-test.sh DIST_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 DIST_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh" --packaging
setups=("$(realpath "$1")"/vellory-*-setup.exe)
[ ${#setups[@]} -eq 1 ] && [ -f "${setups[0]}" ] ||
    { echo "FAIL: no single vellory-*-setup.exe in $1" >&2; exit 1; }
setup=${setups[0]}
version=$(basename "$setup" -setup.exe)
version=${version#vellory-}
archive=$(dirname "$setup")/vellory-$version-windows.zip
[ -f "$archive" ] || { echo "FAIL: no $(basename "$archive") beside the installer" >&2; exit 1; }

work=$(mktemp -d /tmp/vellory-installer-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
unzip -q "$archive" 'x64/*' 'x86/*' -d "$work"

# The session (Xvfb, wineserver) ends with the subshell, before its prefix is removed.
(
    export WINEPREFIX=$work/prefix
    source "$root/scripts/wine-session.sh"
    # No menu entries on this machine's desktop for the prefix's shortcuts.
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
    start_wine_session
    wine=/usr/lib/wine/wine64
    failures=0
    fail() {
        echo "FAIL: $*" >&2
        failures=$((failures + 1))
    }

    drive_c=$WINEPREFIX/drive_c
    program_dir="$drive_c/Program Files/Vellory"
    menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    shortcut="$menu/Vellory.lnk"
    shortcut64="$menu/Vellory for 64-bit scanner drivers.lnk"
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellory'
    settings_key='HKCU\Software\Ostrelle\Vellory'
    installed=("$program_dir/Uninstall.exe")
    for file in "$work"/x86/* "$work"/x64/*; do
        installed+=("$program_dir/${file#"$work/"}")
    done

    # One value of a key as `reg query` prints it ("TYPE VALUE"), empty when it is missing.
    reg_value() {
        "$wine" reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
            sed -n "s/^ *$2 \+\(REG_[A-Z_]*\) \+\(.*\)$/\1 \2/p"
    }
    windows_path() {
        "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'
    }
    # Waits at most SECONDS for the background process PID; its status, or 124 (left running).
    wait_within() {
        local seconds=$1 pid=$2
        for _ in $(seq $((seconds * 10))); do
            kill -0 "$pid" 2>/dev/null || { wait "$pid"; return; }
            sleep 0.1
        done
        return 124
    }
    run_within() {
        local seconds=$1 status=0
        shift
        "$@" &
        wait_within "$seconds" $! || status=$?
        [ $status -ne 124 ] || kill $! 2>/dev/null || true
        return $status
    }

    echo "installing $(basename "$setup") silently" >&2
    status=0
    run_within 120 "$wine" "$setup" /S || status=$?
    [ $status -eq 0 ] || fail "the installer exited with status $status"
    for file in "${installed[@]}"; do
        [ -f "$file" ] || fail "not installed: $file"
    done
    for file in "$work"/x86/* "$work"/x64/*; do
        cmp -s "$file" "$program_dir/${file#"$work/"}" ||
            fail "installed ${file#"$work/"} differs from the zip's"
    done
    extra=$(cd "$program_dir" 2>/dev/null && find . -type f | sed 's|^\./||' |
        grep -vxF -f <(printf '%s\n' "${installed[@]#"$program_dir/"}") || true)
    [ -z "$extra" ] || fail "installed beyond the zip's folders and the uninstaller: $extra"
    # "Vellory" starts the 32-bit program, which loads the 32-bit drivers most scanners have.
    for entry in "$shortcut=x86" "$shortcut64=x64"; do
        link=${entry%=*} target="C:\\Program Files\\Vellory\\${entry##*=}\\vellory.exe"
        [ -f "$link" ] || fail "no Start menu shortcut: $link"
        grep -qaF "$target" "$link" 2>/dev/null ||
            fail "the Start menu shortcut $(basename "$link") does not start $target"
    done
    # The Start menu entries are the only ones: no shortcut on the desktop or anywhere else.
    shortcuts=$(find "$drive_c" -iname '*.lnk' ! -path "$shortcut" ! -path "$shortcut64")
    [ -z "$shortcuts" ] || fail "shortcuts beside the Start menu's: $shortcuts"
    expected_values=(
        "DisplayName=REG_SZ Vellory"
        "DisplayVersion=REG_SZ $version"
        "Publisher=REG_SZ Ostrelle"
        'DisplayIcon=REG_SZ C:\Program Files\Vellory\x86\vellory.exe,0'
        'InstallLocation=REG_SZ C:\Program Files\Vellory'
        'UninstallString=REG_SZ "C:\Program Files\Vellory\Uninstall.exe"'
        'QuietUninstallString=REG_SZ "C:\Program Files\Vellory\Uninstall.exe" /S'
        "NoModify=REG_DWORD 0x1"
        "NoRepair=REG_DWORD 0x1"
    )
    for expected in "${expected_values[@]}"; do
        name=${expected%%=*}
        value=$(reg_value "$uninstall_key" "$name")
        [ "$value" = "${expected#*=}" ] ||
            fail "uninstall entry $name is '${value:-missing}', not '${expected#*=}'"
    done
    size=$(reg_value "$uninstall_key" EstimatedSize)
    [[ $size =~ ^REG_DWORD\ 0x[0-9a-f]+$ ]] && [ $((${size#REG_DWORD })) -gt 0 ] ||
        fail "uninstall entry EstimatedSize is '${size:-missing}', not a size in KiB"

    # Settings as the program saves them when the user chose to keep them (IgnoreRegistry 0 marks
    # them as its own): it loads them, and saves them again as it closes, which adds
    # UpdateStartIndex, left out here.
    for value in 'SaveOptions REG_DWORD 1' 'IgnoreRegistry REG_DWORD 0' \
        'OutputDirectory REG_SZ C:\Scans'; do
        read -r name type data <<<"$value"
        "$wine" reg add "$settings_key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1
    done
    echo "starting the installed 64-bit vellory.exe and closing its window" >&2
    "$wine" "C:\\Program Files\\Vellory\\x64\\vellory.exe" &
    program=$!
    shown=false
    for _ in $(seq 300); do
        if xdotool search --onlyvisible --name '^Vellory' >/dev/null 2>&1; then
            shown=true
            break
        fi
        sleep 0.1
    done
    $shown || fail "the installed vellory.exe showed no window within 30 s"
    # Without /f, taskkill asks the program's windows to close (WM_CLOSE), as a user does.
    "$wine" taskkill /im vellory.exe >/dev/null 2>&1 || true
    status=0
    wait_within 30 "$program" || status=$?
    if [ $status -eq 124 ]; then
        kill "$program" 2>/dev/null || true
        fail "vellory.exe did not end within 30 s of being asked to close"
    elif [ $status -ne 0 ]; then
        fail "vellory.exe exited with status $status"
    fi
    [ "$(reg_value "$settings_key" UpdateStartIndex)" = "REG_DWORD 0x0" ] ||
        fail "vellory.exe did not save its settings as it closed"

    # An NSIS uninstaller copies itself to the temp folder, starts the copy and returns at once;
    # run from a copy made here, with _?= naming the folder, it does the work itself, so the
    # wait below lasts until the end. _?= takes the rest of the command line unquoted, which only
    # a batch file passes on as it is.
    echo "uninstalling silently" >&2
    cp "$program_dir/Uninstall.exe" "$work/Uninstall.exe"
    printf '@"%s" /S _?=C:\\Program Files\\Vellory\r\n' "$(windows_path "$work/Uninstall.exe")" \
        >"$work/uninstall.bat"
    status=0
    run_within 120 "$wine" cmd /c "$(windows_path "$work/uninstall.bat")" || status=$?
    [ $status -eq 0 ] || fail "the uninstaller exited with status $status"
    for file in "${installed[@]}" "$shortcut" "$shortcut64"; do
        [ ! -e "$file" ] || fail "left after uninstalling: $file"
    done
    [ ! -e "$program_dir" ] ||
        fail "left after uninstalling: $program_dir, holding: $(ls -A "$program_dir")"
    "$wine" reg query "$uninstall_key" /reg:64 >/dev/null 2>&1 &&
        fail "left after uninstalling: the uninstall entry $uninstall_key"
    [ "$(reg_value "$settings_key" OutputDirectory)" = 'REG_SZ C:\Scans' ] ||
        fail "the user's settings in $settings_key are gone after uninstalling"

    if [ $failures -gt 0 ]; then
        echo "windows installer: $failures check(s) failed" >&2
        exit 1
    fi
    echo "windows installer: $(basename "$setup") installed, run, closed and uninstalled" \
        "as expected" >&2
)
