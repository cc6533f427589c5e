#!/usr/bin/env bash
# The command line's exact scan (`plovex --scan T --exact-only --all-files`)
# against `jdupes -r -q -j T` over three trees of 100,000 files, in one run:
# two of the mixed shape (make_mixed_tree.py, seeds 1 and 2: sizes
# log-uniform from 8 bytes, a few files of 1 to 48 MiB, copies across folders
# up to 7 deep under names with spaces and non-ASCII letters, traps, empty
# files, hard links) and the shape of cli_exact_tree_vs_jdupes.sh
# (make_exact_tree.py). Per tree, hot cache, each side run 5 times in turns
# (jdupes, the first scan from an empty cache, the rescan over it): the
# median wall time, CPU time (user + system) and peak RSS of each, and the
# ratios against the targets; whether both found the same sets and the
# rescan listed what the first scan did; where the scan's time went, from
# its debug log (the walk, the size grouping, the head-and-tail signatures,
# the whole digests, the cache's rows read and written). The machine's load
# is printed beside every tree's figures: on a shared machine, run it again
# when the load is high.
#
#   bench/scripts/cli_exact_shapes_vs_jdupes.sh [files=100000] [build dir=build] [runs=5]
#
# Targets on every tree: wall at most 0.5 × jdupes, CPU at most 2 × jdupes,
# peak RSS at most 2 × jdupes + 20 MiB, the rescan at most 0.3 × the first
# scan. jdupes comes from the distribution (apt-get install jdupes), for this
# comparison only: without it the benchmark says so and ends. Each tree
# (3.5 to 4.5 GiB) is made in TMPDIR and removed after its figures; with
# PLX_BENCH_TREES=DIR the trees are made there once and kept for later runs.
set -euo pipefail
FILES=${1:-100000}
BUILD=${2:-build}
RUNS=${3:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
if ! command -v jdupes >/dev/null; then
    echo "skipped: jdupes is not installed (apt-get install jdupes) — it is the peer this benchmark measures against"
    exit 0
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_exact_shapes_XXXXXX")
trap 'rm -rf "$WORK"' EXIT
KEEP=${PLX_BENCH_TREES:-}

# shellcheck source=bench/scripts/measure.sh
source "$HERE/measure.sh"
load() { cut -d' ' -f1-3 /proc/loadavg; }

# `figure LABEL RUN`: appends the last measure of LABEL to the run table.
figure() {
    local wall=${1}_WALL cpu=${1}_CPU rss=${1}_RSS
    echo "$2 $1 ${!wall} ${!cpu} ${!rss}" >>"$WORK/figures"
}

# `make_tree NAME`: the tree's folder, made when it is not there yet.
make_tree() {
    local name=$1 dir
    if [ -n "$KEEP" ]; then dir="$KEEP/$name"; else dir="$WORK/$name"; fi
    if [ ! -d "$dir" ]; then
        local need_kb=$((FILES * 50 + 1048576)) free_kb
        mkdir -p "$(dirname "$dir")"
        free_kb=$(df -Pk "$(dirname "$dir")" | awk 'NR == 2 { print $4 }')
        if [ "$free_kb" -lt "$need_kb" ]; then
            echo "skipped $name: the tree needs about $((need_kb / 1048576)) GiB, $((free_kb / 1048576)) GiB are free" >&2
            return 1
        fi
        case $name in
            mixed-seed*) python3 "$HERE/make_mixed_tree.py" "$dir.part" "$FILES" "${name#mixed-seed}" ;;
            exact) python3 "$HERE/make_exact_tree.py" "$dir.part" "$FILES" ;;
        esac
        mv "$dir.part" "$dir"
    fi
    echo "$dir"
}

# The stage line of the scan's debug log under $1, the last of its kind.
stages_of() {
    local log="$1/.plovex_debug.log"
    grep -h "\[cli\] stages:\|\[grouping\] exact\|\[cli\] cache rows:\|\[cli\] cache writes:" "$log" 2>/dev/null |
        sed 's/.*\] *\[/[/' | tail -n 5 | sed 's/^/    /'
}

echo "plovex: $PLOVEX; jdupes: $(jdupes -v | head -n 1); $RUNS runs a side per tree; $(nproc) processors"
for NAME in mixed-seed1 mixed-seed2 exact; do
    TREE=$(make_tree "$NAME") || continue
    echo
    echo "== tree $NAME: $(find "$TREE" -type f | wc -l) files, $(du -sh --apparent-size "$TREE" | cut -f1)"
    sync
    find "$TREE" -type f -exec cat {} + >/dev/null   # hot cache for both
    : >"$WORK/figures"
    echo "load before: $(load)"
    for k in $(seq 1 "$RUNS"); do
        measure jdupes jdupes -r -q -j "$TREE" >/dev/null
        figure jdupes "$k"
        export PLX_HOME="$WORK/home"
        rm -rf "$PLX_HOME" && mkdir -p "$PLX_HOME"
        measure plovex "$PLOVEX" --scan "$TREE" --exact-only --all-files >/dev/null
        figure plovex "$k"
        measure rescan "$PLOVEX" --scan "$TREE" --exact-only --all-files >/dev/null
        figure rescan "$k"
        echo "  run $k: jdupes ${jdupes_WALL}s ${jdupes_CPU}s CPU ${jdupes_RSS} MiB · plovex ${plovex_WALL}s" \
             "${plovex_CPU}s CPU ${plovex_RSS} MiB · rescan ${rescan_WALL}s ${rescan_CPU}s CPU ${rescan_RSS} MiB" \
             "· load $(load)"
    done
    echo "load after: $(load)"
    python3 "$HERE/same_sets.py" "$WORK/jdupes.out" "$WORK/plovex.out"
    cmp -s "$WORK/plovex.out" "$WORK/rescan.out" && echo "rescan listing: same as the first" ||
        echo "rescan listing: DIFFERS"
    echo "where the last first scan's and rescan's time went (debug log):"
    stages_of "$PLX_HOME"
    python3 - "$WORK/figures" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
med = {}
for side in ("jdupes", "plovex", "rescan"):
    got = [r for r in rows if r[1] == side]
    med[side] = [statistics.median(float(r[i]) for r in got) for i in (2, 3, 4)]
j, p, r = med["jdupes"], med["plovex"], med["rescan"]
print(f"medians: jdupes {j[0]:.2f} s wall, {j[1]:.2f} s CPU, {j[2]:.0f} MiB · plovex {p[0]:.2f} s, {p[1]:.2f} s, "
      f"{p[2]:.0f} MiB · rescan {r[0]:.2f} s, {r[1]:.2f} s, {r[2]:.0f} MiB")
budget = 2 * j[2] + 20
for name, value, target in (("wall plovex/jdupes", p[0] / j[0], 0.5), ("CPU plovex/jdupes", p[1] / j[1], 2),
                            (f"peak RSS plovex/(2 × jdupes + 20 MiB = {budget:.0f} MiB)", p[2] / budget, 1),
                            ("wall rescan/first scan", r[0] / p[0], 0.3)):
    print(f"ratio {name}: {value:.2f} (target {target}){'' if value <= target else ' — OVER'}")
EOF
    [ -n "$KEEP" ] || rm -rf "$TREE"
done
