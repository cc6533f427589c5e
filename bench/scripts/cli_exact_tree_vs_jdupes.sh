#!/usr/bin/env bash
# The command line's exact scan of a tree of files matched by their bytes
# alone (make_exact_tree.py: duplicate groups, same-size, same-head-and-tail
# and one-byte traps, hard links, empty files) against `jdupes -r -q` on the
# same tree in the same run, hot cache: wall time, CPU time and peak RSS of
# each and their ratios, whether both found the same sets (hard links of one
# file counted once); the same scan again over the unchanged tree (every
# digest from the hash cache) against the first; and the start-up cost:
# `plovex --help` and `plovex --version` (a refused option: the parser has
# none) against `jdupes --help`.
#
#   bench/scripts/cli_exact_tree_vs_jdupes.sh [files=100000] [build dir=build]
#
# Targets: wall at most 0.5 × jdupes, CPU at most 2 × jdupes, peak RSS at
# most 2 × jdupes + 20 MiB, the rescan at most 0.3 × the first scan; --help
# and --version at most 0.1 s and 40 MiB. jdupes comes from the distribution
# (apt-get install jdupes), for this comparison only: without it the
# benchmark says so and ends. The tree (about 4.5 GiB for 100,000 files) is
# made in TMPDIR and removed at the end. The machine's load is printed beside
# the figures: on a shared machine, run it again when the load is high.
set -euo pipefail
FILES=${1:-100000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
if ! command -v jdupes >/dev/null; then
    echo "skipped: jdupes is not installed (apt-get install jdupes)"
    exit 0
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_exact_tree_XXXXXX")
trap 'rm -rf "$WORK"' EXIT
NEED_KB=$((FILES * 50 + 1048576))
FREE_KB=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt "$NEED_KB" ]; then
    echo "skipped: the tree needs about $((NEED_KB / 1048576)) GiB in $WORK, $((FREE_KB / 1048576)) GiB are free"
    exit 0
fi
TREE="$WORK/tree"

python3 "$HERE/make_exact_tree.py" "$TREE" "$FILES"
du -sh --apparent-size "$TREE" | cut -f1 | sed 's/^/tree size: /'

# shellcheck source=bench/scripts/measure.sh
source "$HERE/measure.sh"
ratio() { python3 -c "print(round($1 / max($2, 0.01), 2))"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

sync
find "$TREE" -type f -exec cat {} + >/dev/null   # hot cache for both
export PLX_HOME="$WORK/home"; mkdir -p "$PLX_HOME"
echo "load before: $(load)"
measure help_jdupes jdupes --help
measure help_plovex "$PLOVEX" --help
measure version_plovex "$PLOVEX" --version
measure jdupes jdupes -r -q "$TREE"
measure plovex "$PLOVEX" --scan "$TREE" --exact-only --all-files
vector_paths plovex
measure rescan "$PLOVEX" --scan "$TREE" --exact-only --all-files
# Every vector path in its plain form, from an empty cache of its own.
PLX_HOME="$WORK/home_plain"; mkdir -p "$PLX_HOME"
PLX_PLAIN_CPU=1 measure plovex_plain "$PLOVEX" --scan "$TREE" --exact-only --all-files
vector_paths plovex_plain
cmp -s "$WORK/plovex.out" "$WORK/plovex_plain.out" && echo "plain listing: same" || echo "plain listing: DIFFERS"
PLX_HOME="$WORK/home"
echo "load after: $(load)"
python3 "$HERE/same_sets.py" "$WORK/jdupes.out" "$WORK/plovex.out"
cmp -s "$WORK/plovex.out" "$WORK/rescan.out" && echo "rescan listing: same as the first" || echo "rescan listing: DIFFERS"
echo "ratio plovex/jdupes wall: $(ratio "$plovex_WALL" "$jdupes_WALL") (target 0.5)"
echo "ratio plovex plain/jdupes wall: $(ratio "$plovex_plain_WALL" "$jdupes_WALL"); plain/default: $(ratio "$plovex_plain_WALL" "$plovex_WALL")"
echo "ratio plovex/jdupes CPU: $(ratio "$plovex_CPU" "$jdupes_CPU") (target 2)"
echo "ratio plovex/(2 × jdupes + 20 MiB) peak RSS: $(ratio "$plovex_RSS" "2 * $jdupes_RSS + 20") (target 1)"
echo "ratio rescan/first scan wall: $(ratio "$rescan_WALL" "$plovex_WALL") (target 0.3)"
echo "plovex --help: ${help_plovex_WALL}s, ${help_plovex_RSS} MiB; --version: ${version_plovex_WALL}s," \
     "${version_plovex_RSS} MiB (target 0.1 s, 40 MiB); jdupes --help: ${help_jdupes_WALL}s, ${help_jdupes_RSS} MiB"
