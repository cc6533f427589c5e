#!/usr/bin/env bash
# Runs scripts/install-deps.sh against a fake apt-get, dpkg-query and sudo:
# waiting for another apt's lock, giving up, other failures, nothing to do.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin" "$work/scripts"
cp "$root/scripts/install-deps.sh" "$work/scripts/"
printf 'alpha\nbeta\n' > "$work/scripts/packages.txt"

cat > "$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
[ -f "$FAKE/all_installed" ] && printf 'alpha installed\nbeta installed\n'
exit 0
FAKE
cat > "$work/bin/sudo" <<'FAKE'
#!/usr/bin/env bash
exec "$@"
FAKE
cat > "$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "${DEBIAN_FRONTEND:-} $*" >> "$FAKE/calls"
case " $* " in
  *" update "*)
    n=$(cat "$FAKE/locked_updates")
    if [ "$n" -gt 0 ]; then
      echo $((n - 1)) > "$FAKE/locked_updates"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (unattended-upgr)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    if [ -f "$FAKE/offline" ]; then echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2; exit 100; fi
    ;;
  *" install "*)
    printf 'Get:1 http://deb.debian.org a 1\nGet:2 http://deb.debian.org b 1\n'
    printf 'Selecting previously unselected package alpha.\nUnpacking alpha (1) ...\nUnpacking beta (1) ...\n'
    printf 'Setting up alpha (1) ...\nSetting up beta (1) ...\n'
    ;;
esac
exit 0
FAKE
chmod +x "$work/bin/"*

# run <locked updates> [flag files...]: runs the script; sets status, out, calls.
run() {
  export FAKE="$work/fake"
  rm -rf "$FAKE" && mkdir -p "$FAKE" && : > "$FAKE/calls"
  echo "$1" > "$FAKE/locked_updates"
  shift
  for flag in "$@"; do : > "$FAKE/$flag"; done
  out=$(PATH="$work/bin:$PATH" PLX_APT_RETRY_SECONDS=0.05 bash "$work/scripts/install-deps.sh" 2>&1)
  status=$?
  calls=$(cat "$FAKE/calls")
}
count() { grep -c -- "$1" <<<"$2" || true; }

case_name="waits for the lock, then installs"
PLX_APT_LOCK_WAIT=60 run 2
[ "$status" -eq 0 ] || fail "status $status: $out"
[ "$(count ' update' "$calls")" -eq 3 ] || fail "update not retried until the lock was free: $calls"
[ "$(count 'waiting up to 60 s' "$out")" -eq 1 ] || fail "no single line saying what it waits for: $out"
grep -q 'held by process 4242 (unattended-upgr)' <<<"$out" || fail "the holder is not named: $out"
grep -q 'install -y .*-o DPkg::Lock::Timeout=60 .*alpha beta' <<<"$calls" || fail "install without lock timeout: $calls"
[ "$(grep -vc '^noninteractive ' <<<"$calls")" -eq 0 ] || fail "apt-get run without DEBIAN_FRONTEND: $calls"
for stage in downloading unpacking 'setting up' installed; do
  [ "$(count "install-deps: $stage\$" "$out")" -eq 1 ] || fail "not one line for '$stage': $out"
done
grep -q 'Setting up alpha' <<<"$out" && fail "apt's own lines are shown on success: $out"

case_name="gives up when the lock stays held"
PLX_APT_LOCK_WAIT=0 run 1000
[ "$status" -ne 0 ] || fail "reported success"
grep -q 'gave up after 0 s' <<<"$out" || fail "no give-up line: $out"
grep -q 'Could not get lock' <<<"$out" || fail "apt's message not shown: $out"
[ "$(count ' install ' "$calls")" -eq 0 ] || fail "installed without fresh lists: $calls"

case_name="other update failures are not retried"
PLX_APT_LOCK_WAIT=60 run 0 offline
[ "$status" -ne 0 ] || fail "reported success"
[ "$(count ' update' "$calls")" -eq 1 ] || fail "retried: $calls"
grep -q 'Failed to fetch' <<<"$out" || fail "apt's message not shown: $out"
grep -q 'waiting' <<<"$out" && fail "claims to wait for a lock: $out"

case_name="nothing missing, nothing run"
PLX_APT_LOCK_WAIT=60 run 0 all_installed
[ "$status" -eq 0 ] || fail "status $status: $out"
[ -z "$calls" ] || fail "apt-get was run: $calls"
[ -z "$out" ] || fail "printed: $out"

[ "$failures" -eq 0 ] && echo "install-deps: all cases pass"
exit $((failures > 0))
