# Sourced by the set-up scripts: install_packages NAME... installs, from
# Debian's packages, those of the names that are missing, and runs apt-get
# only then. Needs root, or sudo for a user who may use it. (The test of
# this file points ORBAL_POLICY_RC_D and ORBAL_SYSTEMD_CONF at its own
# folder.)
install_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}"
  local sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  # A package's own service (a database, a server) must not start because
  # a script of ours installed it: policy-rc.d answers "not now" for the
  # length of the installation, and only when no policy was there before.
  local policy=${ORBAL_POLICY_RC_D:-/usr/sbin/policy-rc.d} own_policy=
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    own_policy=1
  fi
  # Nor may it start at the next boot: the links that the installation adds
  # to enable a service are undone through the tool the packages use, which
  # also keeps the choice across upgrades.
  local enabled_before
  enabled_before=$(enabled_services)
  export DEBIAN_FRONTEND=noninteractive
  local status=0
  "${sudo_cmd[@]}" apt-get update -qq && "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    status=$?
  if [[ -n $own_policy ]]; then "${sudo_cmd[@]}" rm -f "$policy"; fi
  local unit
  while read -r unit; do
    [[ -n $unit ]] || continue
    "${sudo_cmd[@]}" deb-systemd-helper disable "$unit" >/dev/null 2>&1 || true
    echo "setup: $unit installed but left disabled and stopped, as the machine had no such service running"
  done < <(comm -13 <(echo "$enabled_before") <(enabled_services))
  return "$status"
}

# The services enabled at boot, one unit name a line, sorted.
enabled_services() {
  find "${ORBAL_SYSTEMD_CONF:-/etc/systemd/system}" -path '*.wants/*' -type l -name '*.service' -printf '%f\n' 2>/dev/null | sort -u
}
