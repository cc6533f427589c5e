#!/usr/bin/env bash
# The command line's exact scan against jdupes on one generated tree, in the
# same run: wall time and peak RSS of each, their ratio, and whether both
# found the same sets (hard links of one file counted once).
#
#   bench/scripts/cli_exact_vs_jdupes.sh [files=100000] [build dir=build]
#
# jdupes is installed from the distribution for this comparison only.
set -euo pipefail
FILES=${1:-100000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
command -v jdupes >/dev/null || { apt-get install -y -qq jdupes >/dev/null; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_exact_XXXXXX")
trap 'rm -rf "$WORK"' EXIT
TREE="$WORK/tree"

# Mixed kinds with duplicate groups and traps: equal sizes with different
# bytes, equal heads and tails with a different middle, hard links, empty
# files and odd names.
python3 - "$TREE" "$FILES" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
exts = [".jpg", ".png", ".pdf", ".docx", ".mp4", ".mp3", ".txt", ".bin", ".dat"]
made = []
for i in range(n):
    d = os.path.join(root, f"d{i % 97:02d}", f"s{i % 13}")
    os.makedirs(d, exist_ok=True)
    ext = exts[i % len(exts)]
    name = f"f{i}{ext}" if i % 50 else f"odd name é\t{i}{ext}"
    p = os.path.join(d, name)
    r = i % 20
    if r == 0 and made:
        src = made[rnd.randrange(len(made))]
        os.link(src, p)
        continue
    if r in (1, 2) and made:
        src = made[rnd.randrange(len(made))]
        with open(src, "rb") as f, open(p, "wb") as g:
            g.write(f.read())
        continue
    size = rnd.choice([0, 100, 4096, 20000, 65536, 300000]) if r != 3 else 65536
    if size == 0:
        open(p, "wb").close()
        continue
    body = bytearray(rnd.randbytes(size))
    if r == 3:   # same size, head and tail as its neighbours, other middle
        body[:4096] = b"H" * 4096
        body[-4096:] = b"T" * 4096
    with open(p, "wb") as g:
        g.write(body)
    made.append(p)
PY

# shellcheck source=bench/scripts/measure.sh
source "$HERE/measure.sh"

sync
measure jdupes jdupes -r -q "$TREE"
export PLX_HOME="$WORK/home"; mkdir -p "$PLX_HOME"
measure plovex "$PLOVEX" --scan "$TREE" --exact-only --all-files --include-videos --audio --documents
python3 "$HERE/same_sets.py" "$WORK/jdupes.out" "$WORK/plovex.out"
echo "ratio plovex/jdupes wall: $(python3 -c "print(round($plovex_WALL/max($jdupes_WALL,0.01),2))")"
