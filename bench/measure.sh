# Shared by the benchmark scripts that time whole commands (source it; it needs $work, a scratch
# folder of the caller's).

# One run of a command that writes $pages_expected pages (default ten) into OUT, a fresh folder:
# "<seconds> <peak KiB> <bytes of the first page>". Fails unless they all came.
measure() {
    local out=$1
    shift
    rm -rf "$out"
    mkdir -p "$out"
    local start=$EPOCHREALTIME
    if ! /usr/bin/time -f '%M' -o "$work/peak" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null; then
        echo "failed: $*" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    local end=$EPOCHREALTIME
    local pages
    pages=$(find "$out" -name 'page*.tif' | wc -l)
    if [ "$pages" -ne "${pages_expected:-10}" ]; then
        echo "$pages pages instead of ${pages_expected:-10}: $*" >&2
        exit 1
    fi
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $(tail -n 1 "$work/peak")" \
        "$(stat -c %s "$out/page001.tif")"
}

# Both commands' runs into $work/a and $work/b, scanimage_run and vellory_run (arrays of the
# caller's), RUNS times after one uncounted run of each (libraries and the page cache warm up).
# Which tool goes first alternates, so that neither always finds the other's dirt; a function
# named by BETWEEN, when given, runs after each pair.
measure_alternately() {
    local runs=$1 between=${2:-}
    measure "$work/scanimage" "${scanimage_run[@]}" >/dev/null
    measure "$work/vellory" "${vellory_run[@]}" >/dev/null
    : >"$work/a"
    : >"$work/b"
    for ((i = 0; i < runs; i++)); do
        if ((i % 2 == 0)); then
            measure "$work/scanimage" "${scanimage_run[@]}" >>"$work/a"
            measure "$work/vellory" "${vellory_run[@]}" >>"$work/b"
        else
            measure "$work/vellory" "${vellory_run[@]}" >>"$work/b"
            measure "$work/scanimage" "${scanimage_run[@]}" >>"$work/a"
        fi
        if [ -n "$between" ]; then
            "$between"
        fi
    done
}

# The median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
