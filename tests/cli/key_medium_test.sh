#!/usr/bin/env bash
# The README's USB stick recipe, as far as this machine allows: a FAT file
# system image mounted through a loop device with the options of the
# README's fstab line, drive A: linked to it; a member of the group converts
# the example file, a non-member cannot read the image. Runs in a private
# mount namespace, so that nothing is left mounted. Exits 77 (skipped) with
# the reason when the machine cannot mount.
# Usage: key_medium_test.sh ORBAL_CLI LIBBRUME1 KEY_IMAGE README EXAMPLE_VIDHOSP
set -euo pipefail
cli=$1 library=$2 image=$3 readme=$4 example=$5
skip() {
  echo "SKIP: $*"
  exit 77
}

[[ $(id -u) == 0 ]] || skip "mounting a loop device needs root"
command -v mkfs.vfat > /dev/null || skip "mkfs.vfat is missing (dosfstools, bash scripts/setup.sh)"
command -v setpriv > /dev/null || skip "setpriv is missing"
unshare --mount true 2> /dev/null || skip "no private mount namespace (unshare --mount)"

# The options exactly as the README gives them; only the group's name
# becomes a number that no account on this machine uses. mount(8) ignores
# the x-systemd options, which only systemd reads.
line=$(grep -m1 -E '^ +LABEL=ORBALKEY /media/orbal-key vfat ' "$readme") || {
  echo "FAIL: no fstab line for /media/orbal-key in $readme"
  exit 1
}
options=$(awk '{print $4}' <<< "$line")
[[ $options == *gid=orbal* ]] || {
  echo "FAIL: the README's options do not give the image to group orbal: $options"
  exit 1
}
group=54321
while getent group "$group" > /dev/null; do group=$((group + 1)); done
nobody=65534
options=${options//gid=orbal/gid=$group}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkfs.vfat -C -n ORBALKEY "$work/stick.img" 1024 > /dev/null

# A program folder of its own, whose work files the unprivileged user may
# write, with drive A: linked to the mount point.
program=$work/program
mkdir -p "$program/dosdevices" "$program/tmp" "$work/media/orbal-key"
cp "$cli" "$program/orbal-cli"
cp "$library" "$program/"
: > "$program/orbal.par"
chown "$nobody" "$program/tmp" "$program/orbal.par"
ln -s "$work/media/orbal-key" "$program/dosdevices/a:"
cp "$example" "$work/vidhosp.txt"
chmod 644 "$work/vidhosp.txt"

set +e
unshare --mount bash -s "$work" "$image" "$options" "$group" "$nobody" << 'INSIDE'
set -u
work=$1 image=$2 options=$3 group=$4 nobody=$5
stick=$work/media/orbal-key
mount --make-rprivate / 2> /dev/null
# The key officer writes the image on the stick; the machine mounts it
# read-only with the recipe's options.
if ! out=$(mount -o loop "$work/stick.img" "$stick" 2>&1); then
  echo "SKIP: cannot mount a FAT image through a loop device here: $out"
  exit 77
fi
cp "$image" "$stick/image"
umount "$stick"
mount -o "loop,$options" "$work/stick.img" "$stick" || { echo "FAIL: mount -o loop,$options"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(stat -c '%u:%g %a' "$stick/image")" = "0:$group 440" ] || fail "the image is $(stat -c '%u:%g %a' "$stick/image")"
member() { setpriv --reuid="$nobody" --regid="$nobody" --groups="$group" "$@"; }
stranger() { setpriv --reuid="$nobody" --regid="$nobody" --clear-groups "$@"; }

member "$work/program/orbal-cli" convert "$work/vidhosp.txt" > "$work/member.out" 2>&1 ||
  fail "a member of the group could not convert: $(cat "$work/member.out")"
[ -s "$work/program/tmp/anohosp.txt" ] || fail "the member's conversion wrote no ANO-HOSP file"

stranger cat "$stick/image" > /dev/null 2>&1 && fail "a non-member read the image"
stranger ls "$stick" > /dev/null 2>&1 && fail "a non-member listed the stick"
stranger "$work/program/orbal-cli" check-value > "$work/stranger.out" 2>&1 && fail "orbal-cli loaded the key for a non-member"
grep -q "ERREUR FATALE" "$work/stranger.out" || fail "no fatal message for a non-member: $(cat "$work/stranger.out")"
umount "$stick"
[ "$failures" = 0 ] && echo "key medium: a member converts, a non-member cannot read the image"
exit $((failures ? 1 : 0))
INSIDE
status=$?
set -e
exit $status
