# Sourced by the whole-scan benchmarks: `measure LABEL COMMAND...` runs the
# command with its output in $WORK/LABEL.out and .err, prints its wall time
# and peak RSS, and sets LABEL_WALL.
measure() {
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$WORK/$label.time" "$@" >"$WORK/$label.out" 2>"$WORK/$label.err" || true
    read -r WALL RSS <"$WORK/$label.time"
    echo "$label: ${WALL}s wall, $((RSS / 1024)) MiB peak RSS"
    eval "${label}_WALL=$WALL"
}
