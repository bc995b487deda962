#!/usr/bin/env bash
# scripts/packages.sh on a machine of the test's own: dpkg-query, apt-get,
# deb-systemd-helper and sudo are stand-ins in PATH that record their calls,
# and the package "installed" by apt-get enables a service as Debian's
# redis-server does. The installation must run apt-get only for what is
# missing, keep the service from starting meanwhile, leave it disabled,
# touch no service that was enabled before, and keep a policy that was
# there. The build's own set-up must not list what only tests or
# benchmarks need.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
WORK=$(mktemp -d)
export WORK
trap 'rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$WORK/bin" "$WORK/systemd/multi-user.target.wants"
ln -s /lib/systemd/system/already.service "$WORK/systemd/multi-user.target.wants/already.service"
printf 'g++\n' > "$WORK/installed"
: > "$WORK/calls"
export ORBAL_POLICY_RC_D="$WORK/policy-rc.d" ORBAL_SYSTEMD_CONF="$WORK/systemd"

cat > "$WORK/bin/dpkg-query" <<'EOF'
#!/bin/sh
for name; do :; done
grep -qx "$name" "$WORK/installed" && echo "install ok installed"
EOF
cat > "$WORK/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >> "$WORK/calls"
[ "$1" = install ] || exit 0
shift
# What a package's maintainer script does: ask the policy, then enable.
if [ -x "$ORBAL_POLICY_RC_D" ]; then
  "$ORBAL_POLICY_RC_D" redis-server start
  echo "policy answered $?" >> "$WORK/calls"
else
  echo "no policy" >> "$WORK/calls"
fi
for p; do
  case $p in -*) continue ;; esac
  echo "$p" >> "$WORK/installed"
  ln -s "/lib/systemd/system/$p.service" "$ORBAL_SYSTEMD_CONF/multi-user.target.wants/$p.service"
done
EOF
cat > "$WORK/bin/deb-systemd-helper" <<'EOF'
#!/bin/sh
echo "deb-systemd-helper $*" >> "$WORK/calls"
[ "$1" = disable ] && rm -f "$ORBAL_SYSTEMD_CONF"/*.wants/"$2"
EOF
printf '#!/bin/sh\nexec "$@"\n' > "$WORK/bin/sudo"
chmod +x "$WORK/bin/"*
export PATH="$WORK/bin:$PATH"
source "$root/scripts/packages.sh"

install_packages g++ >/dev/null
[[ ! -s "$WORK/calls" ]] || fail "apt-get ran for an installed package: $(cat "$WORK/calls")"

install_packages g++ redis-server >/dev/null
grep -qx "apt-get install -y -qq --no-install-recommends redis-server" "$WORK/calls" ||
  fail "apt-get did not install exactly the missing package: $(cat "$WORK/calls")"
grep -qx "policy answered 101" "$WORK/calls" || fail "the service could start during the installation"
[[ ! -e $ORBAL_POLICY_RC_D ]] || fail "the policy of the installation was left in place"
grep -qx "deb-systemd-helper disable redis-server.service" "$WORK/calls" || fail "the new service was not disabled"
[[ ! -e "$WORK/systemd/multi-user.target.wants/redis-server.service" ]] || fail "the new service is enabled at boot"
[[ -L "$WORK/systemd/multi-user.target.wants/already.service" ]] || fail "a service enabled before was touched"
grep -q "already" "$WORK/calls" && fail "a service enabled before was named"

# A policy the machine had stays as it was.
printf '#!/bin/sh\nexit 0\n' > "$ORBAL_POLICY_RC_D"
chmod +x "$ORBAL_POLICY_RC_D"
install_packages valgrind >/dev/null
[[ $(cat "$ORBAL_POLICY_RC_D") == $'#!/bin/sh\nexit 0' ]] || fail "the machine's own policy was replaced"

# Building and running need none of the tools of the tests or benchmarks.
for tool in redis-server valgrind xvfb libgtest-dev libbenchmark-dev clang lintian; do
  grep -qw -- "$tool" "$root/scripts/setup.sh" && fail "scripts/setup.sh installs $tool"
done
echo "packages: only what is missing is installed, and no new service starts or is enabled"
