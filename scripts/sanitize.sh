#!/usr/bin/env bash
# Builds the program and its tests with sanitizers, each configuration in a
# folder of its own, and runs the suites:
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: every suite;
#                built without precompiled headers, so it also shows a file
#                that compiles only because the shared header included for it
#   build-tsan/  ThreadSanitizer: the suites whose code or tests start threads
# Usage: bash scripts/sanitize.sh [asan] [tsan]   (both when none is named)
# Extra arguments after "--" go to ctest (e.g. -- -R Log). Not part of .ci/run:
# two more builds and tests that run several times slower.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

configs=()
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    asan|tsan) configs+=("$1") ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: $0 [asan] [tsan] [-- ctest arguments]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#configs[@]} -gt 0 ] || configs=(asan tsan)

bash "$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LC_ALL="${LC_ALL:-C.UTF-8}"
# Any report fails the test that caused it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"

# A suite runs under ThreadSanitizer when its folder or its tests start threads.
# The window's folders have a suite each (tests/ui/kit is test_ui_kit).
threaded_suites() {
  local dir name
  for dir in "$root"/tests/*/ "$root"/tests/ui/*/; do
    name=${dir#"$root"/tests/}
    name=${name%/}
    [ "$name" = ui ] && continue
    if grep -rqsE 'std::(j?thread|async)|QThread|QtConcurrent|pthread_create' "$dir" "$root/src/$name"; then
      printf '%s\n' "test_${name//\//_}"
    fi
  done
}

status=0
for config in "${configs[@]}"; do
  case "$config" in
    asan) sanitize=address,undefined; pch=OFF; labels='' ;;
    tsan) sanitize=thread; pch=ON; labels=$(threaded_suites | paste -sd'|') ;;
  esac
  build="$root/build-$config"
  echo "== $config: building in $build" >&2
  started=$SECONDS
  # Configured every time: a folder made by hand with other settings is set right.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLX_SANITIZE="$sanitize" -DPLX_PCH=$pch \
        ${PLX_CMAKE_ARGS:-} >/dev/null
  PLX_BUILD_DIR="$build" bash "$root/scripts/build.sh"
  echo "== $config: built in $((SECONDS - started)) s" >&2
  started=$SECONDS
  select=()
  if [ -n "$labels" ]; then
    select=(-L "^($labels)\$")
    echo "== $config: suites ${labels//|/, }" >&2
  fi
  echo "== $config: running the suites" >&2
  if ! ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${select[@]}" "${ctest_args[@]}"; then
    status=1
  fi
  echo "== $config: suites ran in $((SECONDS - started)) s" >&2
done
exit $status
