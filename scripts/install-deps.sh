#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# Run it as yourself: it calls sudo for apt-get when it is not root.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wanted=$(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d' | sort -u)
# One dpkg-query for all: it prints the installed ones; unknown names only
# reach its standard error.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' $wanted 2>/dev/null \
              | awk '$2 == "installed" { print $1 }' | sort -u || true)
missing=$(comm -23 <(printf '%s\n' "$wanted") <(printf '%s\n' "$installed"))
[ -n "$missing" ] || exit 0

# How long to wait for another apt (unattended upgrades on a fresh machine)
# to let go of its lock, and how often to look.
lock_wait=${PLX_APT_LOCK_WAIT:-300}
retry_every=${PLX_APT_RETRY_SECONDS:-5}

say() { echo "install-deps: $*" >&2; }
as_root() {
  if [ "$(id -u)" -eq 0 ]; then env DEBIAN_FRONTEND=noninteractive "$@"
  else sudo env DEBIAN_FRONTEND=noninteractive "$@"; fi
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs "$@" again while its output ($scratch/out) says that another process
# holds an apt lock, for at most lock_wait seconds. apt-get update needs this:
# it ignores DPkg::Lock::Timeout on Debian 12.
retry_on_lock() {
  local deadline=$((SECONDS + lock_wait)) said="" holder
  while ! "$@"; do
    grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$scratch/out" || return 1
    if [ "$SECONDS" -ge "$deadline" ]; then
      say "gave up after ${lock_wait} s: another package manager still holds the lock"
      return 1
    fi
    if [ -z "$said" ]; then
      holder=$(grep -oE 'held by process [0-9]+( \([^)]*\))?' "$scratch/out" | head -n1 || true)
      say "waiting up to ${lock_wait} s for another package manager to let go of its lock${holder:+ (${holder})}"
      said=1
    fi
    sleep "$retry_every"
  done
}
update_lists() { as_root apt-get update -qq >"$scratch/out" 2>&1; }
# A line per stage of apt's work instead of its hundreds of lines.
install_missing() {
  # shellcheck disable=SC2086
  as_root apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout="$lock_wait" $missing 2>&1 \
    | tee "$scratch/out" | awk '
        /^Get:/                  && !get++    { print "install-deps: downloading"; fflush() }
        /^(Selecting|Unpacking)/ && !unpack++ { print "install-deps: unpacking"; fflush() }
        /^Setting up/            && !setup++  { print "install-deps: setting up"; fflush() }' >&2
}

say "missing $(printf '%s\n' "$missing" | wc -l) packages:" $missing
say "updating the package lists"
if ! retry_on_lock update_lists; then
  cat "$scratch/out" >&2
  say "apt-get update failed"
  exit 1
fi
say "installing (a first install takes several minutes)"
if ! retry_on_lock install_missing; then
  cat "$scratch/out" >&2
  say "apt-get install failed"
  exit 1
fi
say "installed"
