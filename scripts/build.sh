#!/usr/bin/env bash
# Configures (once) and builds incrementally into build/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PLX_BUILD_DIR:-$root/build}"
# A clone in another folder still hits the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "$build/build.ninja" ]; then
  echo "build: configuring $build" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PLX_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -- ${PLX_NINJA_ARGS:-}
