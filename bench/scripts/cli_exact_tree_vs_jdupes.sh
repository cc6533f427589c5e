#!/usr/bin/env bash
# The command line's exact scan of a tree of files matched by their bytes
# alone (make_exact_tree.py: duplicate groups, same-size, same-head-and-tail
# and one-byte traps, hard links, empty files) against `jdupes -r` on the
# same tree in the same run, hot cache: wall time, CPU time and peak RSS of
# each and their ratios, whether both found the same sets (hard links of one
# file counted once), and the start-up cost: `plovex --help` against
# `jdupes --help`.
#
#   bench/scripts/cli_exact_tree_vs_jdupes.sh [files=100000] [build dir=build]
#
# Targets: wall at most 0.5 × jdupes, CPU at most 2 × jdupes, peak RSS at most
# 2 × jdupes plus the program's start-up footprint (its --help peak); --help
# at most 0.1 s and 40 MiB. jdupes is installed from the distribution for this
# comparison only.
set -euo pipefail
FILES=${1:-100000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
command -v jdupes >/dev/null || { apt-get install -y -qq jdupes >/dev/null; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_exact_tree_XXXXXX")
trap 'rm -rf "$WORK"' EXIT
TREE="$WORK/tree"

python3 "$HERE/make_exact_tree.py" "$TREE" "$FILES"
du -sh --apparent-size "$TREE" | cut -f1 | sed 's/^/tree size: /'

# shellcheck source=bench/scripts/measure.sh
source "$HERE/measure.sh"
ratio() { python3 -c "print(round($1 / max($2, 0.01), 2))"; }

sync
find "$TREE" -type f -exec cat {} + >/dev/null   # hot cache for both
export PLX_HOME="$WORK/home"; mkdir -p "$PLX_HOME"
measure help_jdupes jdupes --help
measure help_plovex "$PLOVEX" --help
measure jdupes jdupes -r -q "$TREE"
measure plovex "$PLOVEX" --scan "$TREE" --exact-only --all-files
vector_paths plovex
# Every vector path in its plain form, from an empty cache of its own.
PLX_HOME="$WORK/home_plain"; mkdir -p "$PLX_HOME"
PLX_PLAIN_CPU=1 measure plovex_plain "$PLOVEX" --scan "$TREE" --exact-only --all-files
vector_paths plovex_plain
cmp -s "$WORK/plovex.out" "$WORK/plovex_plain.out" && echo "plain listing: same" || echo "plain listing: DIFFERS"
PLX_HOME="$WORK/home"
python3 "$HERE/same_sets.py" "$WORK/jdupes.out" "$WORK/plovex.out"
echo "ratio plovex/jdupes wall: $(ratio "$plovex_WALL" "$jdupes_WALL") (target 0.5)"
echo "ratio plovex plain/jdupes wall: $(ratio "$plovex_plain_WALL" "$jdupes_WALL"); plain/default: $(ratio "$plovex_plain_WALL" "$plovex_WALL")"
echo "ratio plovex/jdupes CPU: $(ratio "$plovex_CPU" "$jdupes_CPU") (target 2)"
echo "ratio plovex/(2 × jdupes + start-up) peak RSS: $(ratio "$plovex_RSS" "2 * $jdupes_RSS + $help_plovex_RSS") (target 1)"
echo "plovex --help: ${help_plovex_WALL}s, ${help_plovex_RSS} MiB (target 0.1 s, 40 MiB); jdupes --help: ${help_jdupes_WALL}s, ${help_jdupes_RSS} MiB"
