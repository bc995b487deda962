#!/usr/bin/env bash
# Makes the Debian packages from a build tree, unpacks them with dpkg-deb -x
# into a temporary root and checks what a machine gets: files, modes, links,
# the demo image only in the demo package, the desktop entry, lintian, and a
# conversion run through the /usr/bin link.
# Usage: package_test.sh BUILD_DIR PACKAGE_NAME DEMO_KEY_DIR EXAMPLE_VIDHOSP
#   DEMO_KEY_DIR: the demo image's folder under /opt/orbal, empty for a site
set -euo pipefail
build=$1 name=$2 demo_key_dir=$3 example=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in cpack dpkg-deb lintian desktop-file-validate; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/dist" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
shopt -s nullglob
mains=("$work/dist/${name}_"*.deb)
keyss=("$work/dist/orbal-keys_"*.deb)
((${#mains[@]} == 1 && ${#keyss[@]} == 1)) || { ls "$work/dist" >&2; echo "FAIL: expected ${name}_*.deb and orbal-keys_*.deb" >&2; exit 1; }
main=${mains[0]} keys=${keyss[0]}
root=$work/root keysroot=$work/keys-root
dpkg-deb -x "$main" "$root"
dpkg-deb -x "$keys" "$keysroot"
dpkg-deb -e "$main" "$work/control"

# --- control -----------------------------------------------------------------
[[ $(dpkg-deb -f "$main" Package) == "$name" ]] || fail "package name is not $name"
description=$(dpkg-deb -f "$main" Description)
if [[ -n $demo_key_dir ]]; then
  [[ $description == *DEMO* ]] || fail "the demo package does not say DEMO in its description"
else
  [[ $description != *DEMO* ]] || fail "a site's package says DEMO"
fi
[[ $(dpkg-deb -f "$main" Depends) == *adduser* ]] || fail "Depends lacks adduser (postinst)"
for script in postinst prerm postrm; do
  [[ $(stat -c %a "$work/control/$script" 2> /dev/null) == 755 ]] || fail "maintainer script $script missing or not 0755"
done
# Installed, not enabled.
grep -qE '(systemctl|deb-systemd-helper).*enable' "$work/control/postinst" && fail "postinst enables the service"

# --- files, modes, links ---------------------------------------------------------
# path, then the expected mode, or "->" and the link's target.
expect=(
  "opt/orbal/orbal 755"
  "opt/orbal/orbal-cli 755"
  "opt/orbal/libbrume1.so 644"
  "opt/orbal/tmp 755"
  "opt/orbal/dosdevices 755"
  "usr/bin/orbal -> /opt/orbal/orbal"
  "usr/bin/orbal-cli -> /opt/orbal/orbal-cli"
  "usr/share/applications/orbal.desktop 644"
  "usr/share/icons/hicolor/scalable/apps/orbal.svg 644"
  "lib/systemd/system/orbal-serve.service 644"
  "usr/share/man/man1/orbal.1.gz 644"
  "usr/share/man/man1/orbal-cli.1.gz 644"
  "usr/share/doc/$name/README.md 644"
  "usr/share/doc/$name/copyright 644"
)
keys_expect=(
  "usr/bin/orbal-keys 755"
  "usr/share/man/man1/orbal-keys.1.gz 644"
  "usr/share/doc/orbal-keys/copyright 644"
)
if [[ -n $demo_key_dir ]]; then expect+=("opt/orbal/$demo_key_dir/image 644"); fi
check_entries() {
  local base=$1
  shift
  local entry path want
  for entry in "$@"; do
    path=${entry% *} want=${entry##* }
    if [[ $entry == *" -> "* ]]; then
      path=${entry%% -> *} want=${entry#* -> }
      [[ -L $base/$path && $(readlink "$base/$path") == "$want" ]] || fail "$path is not a link to $want"
    elif [[ ! -e $base/$path || -L $base/$path ]]; then
      fail "$path is missing"
    elif [[ $(stat -c %a "$base/$path") != "$want" ]]; then
      fail "$path has mode $(stat -c %a "$base/$path"), not $want"
    fi
  done
}
check_entries "$root" "${expect[@]}"
check_entries "$keysroot" "${keys_expect[@]}"

# The hospital's package never carries the authority's tool, the keys
# package nothing of the hospital's; the parameter file and drive A: are the
# site's (maintainer scripts, the administrator), never files of the package.
[[ -z $(find "$root" -name 'orbal-keys*') ]] || fail "orbal-keys is in $name"
[[ ! -e $keysroot/opt ]] || fail "orbal-keys installs under /opt"
[[ ! -e $root/opt/orbal/orbal.par && ! -e $root/opt/orbal/dosdevices/a: ]] || fail "orbal.par or drive A: is a package file"
images=$(find "$root" "$keysroot" -name '*image*' -type f)
if [[ -n $demo_key_dir ]]; then
  [[ $images == "$root/opt/orbal/$demo_key_dir/image" ]] || fail "images in the demo package: $images"
  cmp -s "$root/opt/orbal/$demo_key_dir/image" "$build/bin/dosdevices/a:/image" || fail "the packaged image is not the demo image"
else
  [[ -z $images ]] || fail "a site's package ships a key image: $images"
fi

# --- desktop entry, lintian ------------------------------------------------------
desktop-file-validate "$root/usr/share/applications/orbal.desktop" || fail "desktop-file-validate"
# Every tag is shown; an error, or lintian failing to run, fails the test.
echo "lintian:"
lintian --tag-display-limit 0 "$main" "$keys" || fail "lintian exits $? (errors, or it could not run)"

# --- the programs, through the /usr/bin link -----------------------------------------
# The link names /opt/orbal/orbal-cli. In a private mount namespace the
# unpacked opt/ is mounted over /opt, so that the link is followed as on an
# installed machine; where namespaces are refused, a link of the same
# target re-rooted into the unpacked tree stands in. Either way the program
# runs from another folder and must find drive A:, orbal.par and tmp/ in the
# folder the link resolves to.
home=$root/opt/orbal
if unshare --mount --map-root-user true 2> /dev/null; then
  seen_home=/opt/orbal
  cli() {
    unshare --mount --map-root-user sh -c 'mount --bind "$1" /opt && shift && exec "$@"' \
      sh "$root/opt" "$root/usr/bin/orbal-cli" "$@"
  }
else
  echo "package test: no mount namespace, orbal-cli runs through a re-rooted copy of its link"
  seen_home=$home
  mkdir "$work/bin"
  ln -s "$root$(readlink "$root/usr/bin/orbal-cli")" "$work/bin/orbal-cli"
  cli() { "$work/bin/orbal-cli" "$@"; }
fi
cd "$work"
set +e
cli anonymise < /dev/null > "$work/out" 2> "$work/err"
status=$?
set -e
[[ $status == 1 ]] || fail "without drive A:, orbal-cli exits $status: $(cat "$work/err")"
grep -q "^ERREUR FATALE : l'image est absente$" "$work/err" || fail "no fatal message: $(cat "$work/err")"
grep -qF "ln -s /media/orbal-key $seen_home/dosdevices/a:" "$work/err" || fail "no drive A: hint: $(cat "$work/err")"

if [[ -n $demo_key_dir ]]; then
  # What the demo package's postinst does.
  ln -s "../$demo_key_dir" "$home/dosdevices/a:"
  # A known answer of the demo key.
  answer=$(printf '%s\n' 1850775123456070619852SEJ-2024-000017 | cli anonymise) || fail "anonymise exits non-zero"
  [[ $answer == "A15C0000ZGTQUU38M45DNDJTCSEJ-2024-000017     " ]] || fail "anonymise answered '$answer'"
  cli convert "$example" > "$work/convert.out" 2>&1 || fail "convert failed: $(cat "$work/convert.out")"
  for f in anohosp.txt loganohosp.txt vidhosp.srt; do
    [[ -s $home/tmp/$f ]] || fail "convert wrote no $f beside the program"
  done
  grep -q 'DateTt=' "$home/orbal.par" 2> /dev/null || fail "convert stored no date in orbal.par beside the program"
  [[ ! -e $root/usr/bin/tmp && ! -e $work/tmp ]] || fail "convert wrote where the link or the current folder is"
fi

# --- maintainer scripts ---------------------------------------------------------------
# Run for real as root, in a private mount namespace where /etc, /var/log and
# /opt are copies: the group and user orbal, tmp/ and orbal.par for the
# group, drive A: for the demo, and what removing and purging leave.
if [[ $(id -u) == 0 ]] && unshare --mount true 2> /dev/null; then
  scripts_root=$work/scripts-root
  dpkg-deb -x "$main" "$scripts_root"
  mkdir -p "$work/etc" "$work/var-log" "$work/no-systemd"
  cp -a /etc/. "$work/etc/"
  unshare --mount bash -s "$work" "$scripts_root/opt" "$demo_key_dir" > "$work/scripts.out" 2>&1 << 'SCRIPTS' || true
set -u
work=$1 opt=$2 demo_key_dir=$3
mount --bind "$work/etc" /etc
mount --bind "$work/var-log" /var/log
mount --bind "$opt" /opt
[ -d /run/systemd ] && mount --bind "$work/no-systemd" /run/systemd
control=$work/control
home=/opt/orbal
fail() { echo "FAIL: $*"; }
if [ -z "$demo_key_dir" ]; then ln -s /media/orbal-key "$home/dosdevices/a:"; fi

"$control/postinst" configure "" || fail "postinst configure exits $?"
getent group orbal > /dev/null || fail "no group orbal"
[ "$(id -gn orbal 2> /dev/null)" = orbal ] || fail "no user orbal in group orbal"
[ "$(stat -c '%G %a' "$home/tmp")" = "orbal 2770" ] || fail "tmp/ is $(stat -c '%G %a' "$home/tmp")"
[ "$(stat -c '%G %a' "$home/orbal.par")" = "orbal 664" ] || fail "orbal.par is $(stat -c '%G %a' "$home/orbal.par")"
if [ -n "$demo_key_dir" ]; then
  [ "$(readlink "$home/dosdevices/a:")" = "../$demo_key_dir" ] || fail "drive A: is not linked to the demo image"
else
  [ "$(readlink "$home/dosdevices/a:")" = /media/orbal-key ] || fail "postinst changed the site's drive A:"
fi

# An upgrade keeps the parameters.
printf 'Port=10007\r\n' > "$home/orbal.par"
"$control/postinst" configure 1.0 || fail "second postinst configure exits $?"
grep -q 10007 "$home/orbal.par" || fail "a second configure rewrote orbal.par"

"$control/prerm" remove || fail "prerm remove exits $?"
"$control/postrm" remove || fail "postrm remove exits $?"
[ -f "$home/orbal.par" ] || fail "remove lost orbal.par"
[ -L "$home/dosdevices/a:" ] || fail "remove lost drive A:'s link"
"$control/postrm" purge || fail "postrm purge exits $?"
[ ! -e "$home/orbal.par" ] || fail "purge kept orbal.par"
[ ! -L "$home/dosdevices/a:" ] || fail "purge kept drive A:'s link"
[ ! -e "$home/tmp" ] || fail "purge kept tmp/"
echo "scripts checked"
SCRIPTS
  cat "$work/scripts.out"
  grep -q '^scripts checked$' "$work/scripts.out" || fail "the maintainer scripts' check did not run through"
  grep -q '^FAIL: ' "$work/scripts.out" && failures=$((failures + 1))
else
  echo "package test: maintainer scripts not run (needs root and a mount namespace)"
fi

if ((failures)); then
  echo "package test: $failures failure(s)" >&2
  exit 1
fi
echo "package test: $(basename "$main") and $(basename "$keys") pass"
