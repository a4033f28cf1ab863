#!/usr/bin/env bash
# vellory-scan against scanimage on SANE's virtual test scanner: the same device, settings and ten
# feeder sheets, each tool writing into its own fresh folder beside the other's. Prints the median
# wall time and peak memory (resident set, from /usr/bin/time) of RUNS runs per tool and setting,
# and their ratios, as a Markdown table.
#
#   bench/cli/compare_scanimage.sh [RUNS]        (default 9)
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

# For the attribution column only: vellory-scan once more with fsync made a no-op, which tells how
# much of its time is the page writer's sync of each page (scanimage syncs nothing).
nosync=
if command -v cc >/dev/null; then
    echo 'int fsync(int fd) { (void)fd; return 0; }' >"$work/nosync.c"
    if cc -shared -fPIC -O2 -o "$work/nosync.so" "$work/nosync.c" 2>/dev/null; then
        nosync="$work/nosync.so"
    fi
fi

# shellcheck source=../measure.sh
source "$root/bench/measure.sh"

echo "Runs per tool and setting: $runs; pages written to a $(stat -f -c %T "$work") folder;" \
    "$(nproc) CPUs; $(scanimage --version | head -n 1)."
echo
echo "| Setting | Page image | scanimage time | vellory-scan time | Time ratio | Ratio without fsync | scanimage peak | vellory-scan peak | Peak difference |"
echo "|---|---|---|---|---|---|---|---|---|"

# After each pair: vellory-scan once more with its syncs made no-ops, where that library exists.
measure_without_sync() {
    if [ -n "$nosync" ]; then
        measure "$work/vellory" env LD_PRELOAD="$nosync" "${vellory_run[@]}" >>"$work/c"
    fi
}

for setting in "Color 8 300" "Gray 16 600"; do
    read -r mode depth resolution <<<"$setting"
    scanimage_run=(scanimage -d test:0 --source "Automatic Document Feeder" --format=tiff
        --batch="$work/scanimage/page%03d.tif" --mode "$mode" --depth "$depth"
        --resolution "$resolution" --test-picture "Color pattern")
    vellory_run=("$scan" -d test:0 -o "$work/vellory" -t 'page%03d.tif' --yes
        --set source="Automatic Document Feeder" --set mode="$mode" --set depth="$depth"
        --set resolution="$resolution" --set test-picture="Color pattern")

    : >"$work/c"
    measure_alternately "$runs" measure_without_sync

    a_time=$(cut -d' ' -f1 "$work/a" | median)
    b_time=$(cut -d' ' -f1 "$work/b" | median)
    a_peak=$(cut -d' ' -f2 "$work/a" | median)
    b_peak=$(cut -d' ' -f2 "$work/b" | median)
    c_time=$( [ -s "$work/c" ] && cut -d' ' -f1 "$work/c" | median || echo 0)
    page=$(cut -d' ' -f3 "$work/b" | median)
    awk -v setting="$mode $depth-bit $resolution dpi" -v page="$page" -v at="$a_time" \
        -v bt="$b_time" -v ct="$c_time" -v ap="$a_peak" -v bp="$b_peak" 'BEGIN {
        printf "| %s | %.1f MiB | %.3f s | %.3f s | %.2f | %s | %.1f MiB | %.1f MiB | %+.1f MiB (%.2f pages) |\n",
            setting, page / 1048576, at, bt, bt / at,
            (ct > 0 ? sprintf("%.2f", ct / at) : "-"),
            ap / 1024, bp / 1024, (bp - ap) / 1024, (bp - ap) * 1024 / page
    }'
done
