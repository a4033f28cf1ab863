#!/usr/bin/env bash
# vellory-scan against scanimage --batch on a scanner reached through SANE's network daemon: saned
# serves the virtual test scanner on a loopback address of its own, and each tool scans the same
# ten feeder sheets with the same settings through it (scanimage's pages then synced, as
# vellory-scan's are). Prints, as a Markdown table, the median wall time and peak memory
# (resident set, from /usr/bin/time) of RUNS runs per tool, and the requests each tool makes of
# the daemon (its round trips, which a real network multiplies), counted from the daemon's own
# log in one further run.
#
#   bench/sane/compare_saned.sh [RUNS]        (default 7)
#
# VELLORY_SCAN names the binary (default build/cli/vellory-scan). Nothing leaves the machine:
# the daemon listens on 127.66.0.x and the clients know no other host.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-7}
scan=${VELLORY_SCAN:-$root/build/cli/vellory-scan}
if [ ! -x "$scan" ]; then
    echo "No $scan: build it first (cmake --build build --target vellory-scan) or set VELLORY_SCAN." >&2
    exit 2
fi
for tool in scanimage saned /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 2
    fi
done
# The test backend's reader thread can hang a process when it is cancelled inside malloc; the
# tests' small library makes that cancellation deferred (see tests/support/DeferredCancel.cpp).
deferred=$root/build/tests/support/libvellory_deferred_cancel.so
[ -f "$deferred" ] || deferred=

work=$(mktemp -d "${TMPDIR:-/tmp}/vellory-saned-bench-XXXXXX")
servers=()
cleanup() {
    for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/server" "$work/config"
echo test >"$work/server/dll.conf"
[ -f /etc/sane.d/test.conf ] && cp /etc/sane.d/test.conf "$work/server/"
echo "127.0.0.0/8" >"$work/server/saned.conf"

# Starts saned on ADDRESS with debug LEVEL, its log in LOG; sets CLIENT to a client configuration.
start_saned() {
    local address=$1 level=$2 log=$3
    env SANE_CONFIG_DIR="$work/server" ${deferred:+LD_PRELOAD=$deferred} \
        saned -l -e -d "$level" -b "$address" >"$log" 2>&1 </dev/null &
    servers+=($!)
    mkdir -p "$work/client-$address"
    echo net >"$work/client-$address/dll.conf"
    echo "$address" >"$work/client-$address/net.conf"
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/$address/6566") 2>/dev/null; then
            return
        fi
        sleep 0.05
    done
    echo "saned did not listen on $address" >&2
    cat "$log" >&2
    exit 1
}

# shellcheck source=../measure.sh
source "$root/bench/measure.sh"

# The commands for a device, in the folders scanimage/ and vellory/ of $work. scanimage syncs
# nothing, so its side is scanimage followed by one fsync of each page it wrote (coreutils sync
# FILE...), timed as one command; vellory-scan syncs each page itself.
commands() {
    local device=$1
    scanimage_run=(sh -c 'scanimage "$@" && sync "${0}"/page*.tif' "$work/scanimage"
        -d "$device" --source "Automatic Document Feeder" --format=tiff
        --batch="$work/scanimage/page%03d.tif" --mode Color --depth 8 --resolution 300
        --test-picture "Color pattern")
    vellory_run=("$scan" -d "$device" -o "$work/vellory" -t 'page%03d.tif' --yes
        --set source="Automatic Document Feeder" --set mode=Color --set depth=8
        --set resolution=300 --set test-picture="Color pattern")
}

# saned's request numbers, as its log gives them.
request_names=(init get-devices open close get-option-descriptors control-option get-parameters
    start cancel authorize exit)

# The daemon's requests during one run of the command, by kind: "total kind=count ...".
count_requests() {
    local log=$1
    shift
    local before
    before=$(wc -l <"$log")
    measure "$@" >/dev/null
    sleep 0.2 # the connection's process logs its last request as the client leaves
    tail -n +"$((before + 1))" "$log" | sed -n 's/.*process_request: got request \([0-9]*\).*/\1/p' |
        sort -n | uniq -c | awk -v names="${request_names[*]}" '
            BEGIN { split(names, name, " ") }
            { total += $1; kinds = kinds sprintf(" %s %d,", name[$2 + 1], $1) }
            END { sub(/,$/, "", kinds); printf "%d |%s\n", total, kinds }'
}

start_saned 127.66.0.1 1 "$work/saned-timing.log"
export XDG_CONFIG_HOME="$work/config"
export SANE_CONFIG_DIR="$work/client-127.66.0.1"
commands net:127.66.0.1:test:0

echo "Runs per tool: $runs; ten feeder sheets, colour 8-bit 300 dpi (2.6 MiB a page), through" \
    "saned on a loopback address; $(nproc) CPUs; $(scanimage --version | head -n 1)."
echo

measure_alternately "$runs"

# Requests are counted on a daemon of their own that logs each one (that logging would slow
# the timed runs).
start_saned 127.66.0.2 128 "$work/saned-requests.log"
export SANE_CONFIG_DIR="$work/client-127.66.0.2"
commands net:127.66.0.2:test:0
a_requests=$(count_requests "$work/saned-requests.log" "$work/scanimage" "${scanimage_run[@]}")
b_requests=$(count_requests "$work/saned-requests.log" "$work/vellory" "${vellory_run[@]}")

echo "| Tool | Wall time (scanimage: + fsyncs) | Peak memory | Requests to saned | By kind |"
echo "|---|---|---|---|---|"
for tool in scanimage vellory-scan; do
    file=$work/a requests=$a_requests
    [ "$tool" = vellory-scan ] && file=$work/b requests=$b_requests
    awk -v tool="$tool" -v t="$(cut -d' ' -f1 "$file" | median)" \
        -v p="$(cut -d' ' -f2 "$file" | median)" -v r="$requests" 'BEGIN {
        split(r, part, " [|]")
        printf "| %s | %.3f s | %.1f MiB | %s | %s |\n", tool, t, p / 1024, part[1], part[2]
    }'
done
