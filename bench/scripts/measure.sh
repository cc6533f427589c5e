# Sourced by the whole-scan benchmarks: `measure LABEL COMMAND...` runs the
# command with its output in $WORK/LABEL.out and .err, prints its wall time
# and peak RSS, and sets LABEL_WALL. A non-zero exit status (a scan with
# unread files ends with 6) is shown, not fatal.
measure() {
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$WORK/$label.time" "$@" >"$WORK/$label.out" 2>"$WORK/$label.err" || true
    # time puts "Command exited with non-zero status N" above its figures then.
    read -r WALL RSS < <(tail -n 1 "$WORK/$label.time")
    local status; status=$(sed -n 's/^Command exited with non-zero status //p' "$WORK/$label.time")
    echo "$label: ${WALL}s wall, $((RSS / 1024)) MiB peak RSS${status:+, exit status $status}"
    eval "${label}_WALL=$WALL"
}
