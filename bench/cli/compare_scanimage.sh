#!/usr/bin/env bash
# vellory-scan against scanimage on SANE's virtual test scanner: the same device and settings,
# each tool writing into its own fresh folder beside the other's. scanimage syncs nothing, so its
# side is scanimage followed by one fsync of each page it wrote (coreutils sync FILE...), timed as
# one command; vellory-scan syncs each page itself. Prints the median wall time and peak memory
# (resident set, from /usr/bin/time) of RUNS runs per tool and setting, and their ratios, as a
# Markdown table: ten feeder sheets in colour at 300 and 600 dpi and in 16-bit grey at 600 dpi,
# and single 200 x 200 mm pages of 48-bit colour at 600 dpi (134 MB) and 1200 dpi (536 MB).
# Then the 536 MB page once more, vellory-scan alone with its address space limited to 128 MiB.
#
#   bench/cli/compare_scanimage.sh [RUNS]        (default 9; the 536 MB page gets a third of them)
#
# VELLORY_SCAN names the binary (default build/cli/vellory-scan); BENCH_DIR the folder the pages
# go to (default $TMPDIR or /tmp; it decides what a page's write and sync cost).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-9}
scan=${VELLORY_SCAN:-$root/build/cli/vellory-scan}
if [ ! -x "$scan" ]; then
    echo "No $scan: build it first (cmake --build build --target vellory-scan) or set VELLORY_SCAN." >&2
    exit 2
fi
for tool in scanimage /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 2
    fi
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vellory-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Only the test backend, so that nothing else is loaded or searched for.
mkdir -p "$work/sane" "$work/config"
echo test >"$work/sane/dll.conf"
if [ -f /etc/sane.d/test.conf ]; then
    cp /etc/sane.d/test.conf "$work/sane/"
fi
export SANE_CONFIG_DIR="$work/sane" XDG_CONFIG_HOME="$work/config"

# shellcheck source=../measure.sh
source "$root/bench/measure.sh"

echo "Runs per tool and setting: $runs; pages written to a $(stat -f -c %T "$work") folder;" \
    "$(nproc) CPUs; $(scanimage --version | head -n 1)."
echo
echo "| Setting | Pages | Page image | scanimage + fsync | vellory-scan | Time ratio | scanimage peak | vellory-scan peak | Peak difference |"
echo "|---|---|---|---|---|---|---|---|---|"

# SETTING: mode, depth, resolution, and "feeder" (ten sheets) or "page" (one 200 x 200 mm page
# from the flatbed).
compare() {
    local mode=$1 depth=$2 resolution=$3 source=$4 count=$5
    # The feeder runs until it is empty (a count that stops a run midway has the test backend
    # cancel its reader, which now and then hangs it); the flatbed page is counted, as a flatbed
    # gives pages for as long as it is asked.
    local scanimage_extra=() vellory_extra=() batch_source="Automatic Document Feeder" pages=10
    if [ "$source" = page ]; then
        scanimage_extra=(--batch-count=1 -x 200 -y 200)
        vellory_extra=(-n 1 --set br-x=200 --set br-y=200)
        batch_source=Flatbed
        pages=1
    fi
    pages_expected=$pages
    scanimage_run=(sh -c 'scanimage "$@" && sync "${0}"/page*.tif' "$work/scanimage"
        -d test:0 --source "$batch_source" --format=tiff --batch="$work/scanimage/page%03d.tif"
        --mode "$mode" --depth "$depth" --resolution "$resolution" --test-picture "Color pattern"
        "${scanimage_extra[@]}")
    vellory_run=("$scan" -d test:0 -o "$work/vellory" -t 'page%03d.tif' --yes
        --set source="$batch_source" --set mode="$mode" --set depth="$depth"
        --set resolution="$resolution" --set test-picture="Color pattern" "${vellory_extra[@]}")

    measure_alternately "$count"

    a_time=$(cut -d' ' -f1 "$work/a" | median)
    b_time=$(cut -d' ' -f1 "$work/b" | median)
    a_peak=$(cut -d' ' -f2 "$work/a" | median)
    b_peak=$(cut -d' ' -f2 "$work/b" | median)
    page=$(cut -d' ' -f3 "$work/b" | median)
    awk -v setting="$mode $depth-bit $resolution dpi" -v pages="$pages" -v page="$page" \
        -v at="$a_time" -v bt="$b_time" -v ap="$a_peak" -v bp="$b_peak" 'BEGIN {
        printf "| %s | %d | %.1f MiB | %.3f s | %.3f s | %.2f | %.1f MiB | %.1f MiB | %+.1f MiB |\n",
            setting, pages, page / 1048576, at, bt, bt / at, ap / 1024, bp / 1024, (bp - ap) / 1024
    }'
}

compare Color 8 300 feeder "$runs"
compare Color 8 600 feeder "$runs"
compare Gray 16 600 feeder "$runs"
compare Color 16 600 page "$runs"
compare Color 16 1200 page "$(( (runs + 2) / 3 ))"

# The largest page in an address space of a quarter of its size: it is written all the same.
limit_kib=131072
rm -rf "$work/vellory"
mkdir -p "$work/vellory"
if (ulimit -v "$limit_kib" && exec "${vellory_run[@]}") >/dev/null 2>"$work/stderr" </dev/null &&
    [ "$(stat -c %s "$work/vellory/page001.tif")" -gt $((limit_kib * 1024)) ]; then
    verdict="written, $(stat -c %s "$work/vellory/page001.tif") bytes"
else
    verdict="NOT written: $(tail -n 1 "$work/stderr")"
fi
echo
echo "Colour 48-bit 1200 dpi page with the address space limited to $((limit_kib / 1024)) MiB (ulimit -v): $verdict."
