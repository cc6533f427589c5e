#!/usr/bin/env bash
# Configures (once) and builds incrementally into build/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PLX_BUILD_DIR:-$root/build}"
# A clone in another folder still hits the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# PLX_BENCH=1 (.ci/run sets it) builds the benchmarks too, in the same
# folder, so that one a change breaks fails the build; none is run.
bench=()
[ "${PLX_BENCH:-0}" = 1 ] && bench=(-DPLX_BUILD_BENCH=ON)
if [ ! -f "$build/build.ninja" ]; then
  echo "build: configuring $build" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${bench[@]}" ${PLX_CMAKE_ARGS:-} >/dev/null
elif [ ${#bench[@]} -gt 0 ] && ! grep -qx 'PLX_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "build: adding the benchmarks to $build" >&2
  cmake "$build" "${bench[@]}" >/dev/null
fi
cmake --build "$build" -- ${PLX_NINJA_ARGS:-}
