#!/usr/bin/env bash
# The command line's similar scan against findimagedupes on one generated
# folder of 12-megapixel photos with near-duplicate variants, in the same
# run: wall time and peak RSS of each and their ratio; then the same scan
# again over the unchanged folder (every analysis from the hash cache)
# against the first.
#
#   bench/scripts/cli_photos_vs_findimagedupes.sh [scenes=600] [build dir=build]
#
# 600 scenes give 2,400 files (every second scene has eight variants and a
# look-alike). findimagedupes is installed from the distribution for this
# comparison only; it runs with a throw-away fingerprint file so that it,
# too, reads every picture.
set -euo pipefail
SCENES=${1:-600}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
command -v findimagedupes >/dev/null || { apt-get install -y -qq --no-install-recommends findimagedupes >/dev/null; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_photos_XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC "$HERE/make_photo_set.cpp" -o "$WORK/make_photo_set" $(pkg-config --cflags --libs Qt6Gui)
"$WORK/make_photo_set" "$WORK/photos" "$SCENES"
du -sh "$WORK/photos" | cut -f1 | sed 's/^/folder size: /'

# shellcheck source=bench/scripts/measure.sh
source "$HERE/measure.sh"

sync
measure findimagedupes findimagedupes -R -f "$WORK/fp.db" "$WORK/photos"
export PLX_HOME="$WORK/home"; mkdir -p "$PLX_HOME"
measure plovex "$PLOVEX" --scan "$WORK/photos"
vector_paths plovex
# Every vector path in its plain form, from an empty cache of its own.
PLX_HOME="$WORK/home_plain"; mkdir -p "$PLX_HOME"
PLX_PLAIN_CPU=1 measure plovex_plain "$PLOVEX" --scan "$WORK/photos"
vector_paths plovex_plain
cmp -s "$WORK/plovex.out" "$WORK/plovex_plain.out" && echo "plain listing: same" || echo "plain listing: DIFFERS"
PLX_HOME="$WORK/home"
measure rescan "$PLOVEX" --scan "$WORK/photos"
grep -h "reused" "$WORK/rescan.err" || echo "rescan: no reuse line"
cmp -s "$WORK/plovex.out" "$WORK/rescan.out" && echo "rescan listing: same as the first" || echo "rescan listing: DIFFERS"

python3 - "$WORK" <<'PY'
import sys
w = sys.argv[1]
fid = [l.split() for l in open(f"{w}/findimagedupes.out", encoding="utf-8") if l.strip()]
sets = {}
for line in open(f"{w}/plovex.out", encoding="utf-8"):
    n, _ = line[1:].split("] ", 1)
    sets[n] = sets.get(n, 0) + 1
look = sum(1 for l in open(f"{w}/plovex.out", encoding="utf-8") if "_lookalike" in l)
print(f"findimagedupes: {len(fid)} group(s), {sum(map(len, fid))} file(s); "
      f"plovex: {len(sets)} set(s), {sum(sets.values())} file(s), {look} look-alike(s) listed")
PY
python3 -c "print('ratio findimagedupes/plovex wall: %.1f' % ($findimagedupes_WALL / max($plovex_WALL, 0.01)))"
python3 -c "print('ratio plain/default wall: %.2f' % ($plovex_plain_WALL / max($plovex_WALL, 0.01)))"
python3 -c "print('ratio rescan/first scan wall: %.1f %%' % (100 * $rescan_WALL / max($plovex_WALL, 0.01)))"
