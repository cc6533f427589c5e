#!/usr/bin/env bash
# A tree of random bytes under media names (.mp4, .jpg, .png, .mp3, .pdf,
# .docx and more; sizes from one byte to tens of MiB), scanned with every
# kind on and --exact-only, beside `jdupes -r` on the same tree in the same
# run: wall time of each and their ratio (target: at most 2), how many pool
# workers were lost (target: none), whether both found the same sets, and
# whether anything but the program's own lines reached standard error.
#
#   bench/scripts/cli_random_media_vs_jdupes.sh [files=100000] [build dir=build]
#
# jdupes is installed from the distribution for this comparison only.
set -euo pipefail
FILES=${1:-100000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
command -v jdupes >/dev/null || { apt-get install -y -qq jdupes >/dev/null; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_random_XXXXXX")
trap 'rm -rf "$WORK"' EXIT
TREE="$WORK/tree"

python3 - "$TREE" "$FILES" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(47)
exts = [".mp4", ".jpg", ".png", ".mp3", ".pdf", ".docx", ".mov", ".mkv", ".avi", ".heic", ".webp", ".tif",
        ".gif", ".bmp", ".cr2", ".dng", ".nef", ".svg", ".avif", ".flac", ".wav", ".m4a", ".xlsx", ".jpeg",
        ".webm", ".3gp", ".wmv", ".exr", ".hdr", ".jxl", ".arw", ".m4v", ".ogg", ".odt", ".pptx", ".txt", ".zip"]
for i in range(n):
    d = os.path.join(root, f"d{i % 100:02d}", f"s{i % 7}")
    os.makedirs(d, exist_ok=True)
    r = rnd.random()
    if r < 0.65: size = rnd.randint(1, 4096)
    elif r < 0.97: size = rnd.randint(4096, 128 << 10)
    elif r < 0.999: size = rnd.randint(128 << 10, 2 << 20)
    else: size = rnd.randint(2 << 20, 24 << 20)
    with open(os.path.join(d, f"f{i}{exts[i % len(exts)]}"), "wb") as f:
        while size > 0:
            k = min(size, 1 << 20)
            f.write(os.urandom(k))
            size -= k
PY
du -sh "$TREE" | cut -f1 | sed 's/^/tree size: /'

# shellcheck source=bench/scripts/measure.sh
source "$HERE/measure.sh"

sync
measure jdupes jdupes -r -q "$TREE"
export PLX_HOME="$WORK/home"; mkdir -p "$PLX_HOME"
measure plovex "$PLOVEX" --scan "$TREE" --exact-only --all-files --include-videos --audio --documents --archives
echo "workers lost: $(grep -c '\[pool\] worker .* lost' "$PLX_HOME/.plovex_debug.log" || true)"
echo "foreign lines on stderr: $(grep -cvE '^(Scanning |Grouping |Found |Report |note: |warning: |error: |  analysed |  reused |  reusing |$)' "$WORK/plovex.err" || true)"
python3 "$HERE/same_sets.py" "$WORK/jdupes.out" "$WORK/plovex.out"
echo "ratio plovex/jdupes wall: $(python3 -c "print(round($plovex_WALL/max($jdupes_WALL,0.01),2))")"
