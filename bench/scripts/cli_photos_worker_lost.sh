#!/usr/bin/env bash
# The photo scan of the whole-scan benchmark, undisturbed and with one pool
# worker killed a few seconds in, in the same run: wall time of each, their
# ratio (target: at most 1.3), and whether both found the same sets. Each
# scan starts from an empty data home, so both analyse every picture.
# PLX_BENCH_PHOTOS names a folder made earlier by make_photo_set to scan
# instead of a new one.
#
#   bench/scripts/cli_photos_worker_lost.sh [scenes=600] [kill after s=3] [build dir=build]
set -euo pipefail
SCENES=${1:-600}
KILL_AFTER=${2:-3}
BUILD=${3:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_lost_XXXXXX")
trap 'rm -rf "$WORK"' EXIT

PHOTOS=${PLX_BENCH_PHOTOS:-$WORK/photos}
if [ -z "${PLX_BENCH_PHOTOS:-}" ]; then
    # shellcheck disable=SC2046
    g++ -std=c++20 -O2 -fPIC "$HERE/make_photo_set.cpp" -o "$WORK/make_photo_set" $(pkg-config --cflags --libs Qt6Gui)
    "$WORK/make_photo_set" "$PHOTOS" "$SCENES"
fi
du -sh "$PHOTOS" | cut -f1 | sed 's/^/folder size: /'

now() { date +%s.%N; }

scan() {   # label, kill a worker after this many seconds (0: none)
    local label=$1 after=$2
    export PLX_HOME="$WORK/home_$label"; rm -rf "$PLX_HOME"; mkdir -p "$PLX_HOME"
    sync
    local start; start=$(now)
    "$PLOVEX" --scan "$PHOTOS" >"$WORK/$label.out" 2>"$WORK/$label.err" &
    local pid=$!
    if [ "$after" != 0 ]; then
        sleep "$after"
        # On a busy machine the walk can outlast the delay: wait for a worker.
        local worker=''
        while [ -z "$worker" ] && kill -0 "$pid" 2>/dev/null; do
            worker=$(pgrep -P "$pid" | head -1 || true)
            [ -n "$worker" ] || sleep 0.2
        done
        if [ -n "$worker" ]; then kill -9 "$worker"; echo "$label: killed worker $worker after $(python3 -c "print(round($(now) - $start, 1))")s"
        else echo "$label: no worker to kill (the scan had ended)"; fi
    fi
    wait "$pid" || true
    local took; took=$(python3 -c "print(round($(now) - $start, 2))")
    echo "$label: ${took}s wall"
    eval "${label}_WALL=$took"
}

scan undisturbed 0
scan killed "$KILL_AFTER"
grep -h "worker process" "$WORK/killed.err" || echo "killed: no note on stderr"

python3 - "$WORK" <<'PY'
import sys
w = sys.argv[1]
def sets(label):
    out = {}
    for line in open(f"{w}/{label}.out", encoding="utf-8", errors="surrogateescape"):
        n, rest = line[1:].split("] ", 1)
        out.setdefault(n, set()).add(rest[6:].rstrip("\n"))
    return {frozenset(s) for s in out.values()}
a, b = sets("undisturbed"), sets("killed")
print(f"sets: undisturbed {len(a)}, killed {len(b)}, same: {a == b}")
PY
python3 -c "print('ratio killed/undisturbed wall: %.2f' % ($killed_WALL / max($undisturbed_WALL, 0.01)))"
