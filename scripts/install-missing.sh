# Sourced by the setup scripts: install_missing PACKAGE... installs, with apt-get, those of the
# Debian packages that are not installed yet; as_root COMMAND... runs a command as root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Seconds apt_get waits for another package manager (a fresh cloud machine often runs its own
# updates at boot) to let go of the package lists and the dpkg lock.
apt_lock_wait=${APT_LOCK_WAIT:-900}

# apt-get "$@" as root, waiting while another install holds the lock: apt-get itself waits for
# the dpkg lock (DPkg::Lock::Timeout); a lock it does not wait for (the package lists' of
# apt-get update, on older releases) is tried again every 10 seconds until apt_lock_wait is up.
apt_get() {
  local waited=0 out rc
  while :; do
    out=$(mktemp)
    rc=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" \
      "$@" </dev/null 2>&1 | tee "$out" || rc=${PIPESTATUS[0]}
    if [ "$rc" -ne 0 ] && grep -q 'Could not get lock' "$out" && [ "$waited" -lt "$apt_lock_wait" ]; then
      rm -f "$out"
      echo "Another package manager holds the lock; waiting (${waited} s so far) ..."
      sleep 10
      waited=$((waited + 10))
      continue
    fi
    rm -f "$out"
    return "$rc"
  done
}

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt_get update
    apt_get install -y --no-install-recommends "${missing[@]}"
  fi
}
