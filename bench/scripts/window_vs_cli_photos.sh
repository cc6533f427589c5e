#!/usr/bin/env bash
# The window's default photo scan beside the command line's default scan of
# the same generated tree, in one run (bench_window_scan): stage times, sets
# and pairs found per kind of copy, the rescan with a warm cache, and the
# longest time the scan display stood still in each stage, and per tab the
# precision and recall of the pairs in sets against the tree's labels with
# the look-alike pairs among them.
# PLX_BENCH_PHOTOS names a folder made earlier by make_photo_set or
# make_lookalike_set to scan instead of a new one. Scenes "lookalikes" makes
# the labelled library of real look-alike photographs and their copies from
# the sample images of Debian's opencv-doc, python3-skimage and
# gnome-backgrounds (installed, or their folders in PLX_OPENCV_SAMPLES,
# PLX_SKIMAGE_DATA and PLX_GNOME_BACKGROUNDS).
#
#   bench/scripts/window_vs_cli_photos.sh [scenes=360|lookalikes] [bench build dir=build-bench] [build dir=build]
set -euo pipefail
SCENES=${1:-360}
BENCH_BUILD=${2:-build-bench}
BUILD=${3:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
PLOVEX=$(realpath "$BUILD/plovex")
BENCH=$(realpath "$BENCH_BUILD/bench/bench_window_scan")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plx_bench_window_XXXXXX")
trap 'rm -rf "$WORK"' EXIT

PHOTOS=${PLX_BENCH_PHOTOS:-$WORK/photos}
if [ -z "${PLX_BENCH_PHOTOS:-}" ] && [ "$SCENES" = lookalikes ]; then
    # shellcheck disable=SC2046
    g++ -std=c++20 -O2 -fPIC "$HERE/make_lookalike_set.cpp" -o "$WORK/make_lookalike_set" \
        $(pkg-config --cflags --libs Qt6Gui opencv4)
    "$WORK/make_lookalike_set" "$PHOTOS" "${PLX_OPENCV_SAMPLES:-/usr/share/doc/opencv-doc/examples/data}" \
        "${PLX_SKIMAGE_DATA:-/usr/lib/python3/dist-packages/skimage/data}" \
        "${PLX_GNOME_BACKGROUNDS:-/usr/share/backgrounds/gnome}"
elif [ -z "${PLX_BENCH_PHOTOS:-}" ]; then
    # shellcheck disable=SC2046
    g++ -std=c++20 -O2 -fPIC "$HERE/make_photo_set.cpp" -o "$WORK/make_photo_set" $(pkg-config --cflags --libs Qt6Gui)
    "$WORK/make_photo_set" "$PHOTOS" "$SCENES"
fi
du -sh "$PHOTOS" | cut -f1 | sed 's/^/folder size: /'
sync
# The window's first scan: its wall time and its deep pass's, from a run's output.
window_times() {
    awk '/^window / { on = 1; wall = $2 } /^rescan / { on = 0 }
         on && /stages:/ { for (i = 1; i < NF; ++i) if ($i == "deep" && $(i + 1) == "pass") deep = $(i + 2) }
         END { print wall, deep }' "$1"
}
if [ -n "${PLX_BENCH_PEER:-}" ]; then
    PEER_PLOVEX=$PLOVEX
    [ -x "$PLX_BENCH_PEER/plovex" ] && PEER_PLOVEX=$(realpath "$PLX_BENCH_PEER/plovex")
    echo "== peer ($PLX_BENCH_PEER)"
    QT_QPA_PLATFORM=offscreen "$(realpath "$PLX_BENCH_PEER/bench/bench_window_scan")" "$PHOTOS" "$PEER_PLOVEX" |
        tee "$WORK/peer.txt"
    echo "== this build"
fi
QT_QPA_PLATFORM=offscreen "$BENCH" "$PHOTOS" "$PLOVEX" | tee "$WORK/this.txt"
if [ -n "${PLX_BENCH_PEER:-}" ]; then
    read -r peer_wall peer_deep < <(window_times "$WORK/peer.txt")
    read -r this_wall this_deep < <(window_times "$WORK/this.txt")
    awk -v pw="$peer_wall" -v tw="$this_wall" -v pd="$peer_deep" -v td="$this_deep" 'BEGIN {
        printf "ratio window wall this / peer: %.2f (target <= 1.1)\n", tw / pw
        if (pd > 0) printf "ratio deep pass this / peer: %.2f\n", td / pd }'
fi
