# Sourced by the whole-scan benchmarks: `measure LABEL COMMAND...` runs the
# command with its output in $WORK/LABEL.out and .err, prints its wall time,
# CPU time (user + system) and peak RSS, and sets LABEL_WALL, LABEL_CPU and
# LABEL_RSS (MiB). A non-zero exit status (a scan with unread files ends with
# 6) is shown, not fatal.
measure() {
    local label=$1; shift
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/$label.time" "$@" >"$WORK/$label.out" 2>"$WORK/$label.err" || true
    # time puts "Command exited with non-zero status N" above its figures then.
    read -r WALL USER SYS RSS < <(tail -n 1 "$WORK/$label.time")
    local status; status=$(sed -n 's/^Command exited with non-zero status //p' "$WORK/$label.time")
    local cpu; cpu=$(python3 -c "print(round($USER + $SYS, 2))")
    echo "$label: ${WALL}s wall, ${cpu}s CPU, $((RSS / 1024)) MiB peak RSS${status:+, exit status $status}"
    eval "${label}_WALL=$WALL ${label}_CPU=$cpu ${label}_RSS=$((RSS / 1024))"
}

# `vector_paths LABEL`: the vector paths the last scan logged under $PLX_HOME
# (its own process; pool workers share its allowed processor sets).
vector_paths() {
    local line; line=$(grep -rhs "\[cli\] vector paths:" "$PLX_HOME" | tail -n 1 | sed 's/.*\[cli\] //')
    echo "$1 ${line:-vector paths: not logged}"
}
