#!/usr/bin/env bash
# Makes the Debian packages from a build tree, twice, and checks that both
# makes give the same bytes; unpacks them with dpkg-deb -x into a temporary
# root and checks what a machine gets: files, modes, links, the demo image
# only in the demo package, the changelog and the manual pages' release,
# the desktop entry, the AppStream data, lintian, and a conversion run
# through the /usr/bin link.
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

for tool in cpack dpkg-deb dpkg-parsechangelog lintian desktop-file-validate appstreamcli; do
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

# Nothing of the moment of the build goes into the packages: a second make,
# a few seconds later, gives the same bytes.
sleep 2
if cpack --config "$build/CPackConfig.cmake" -B "$work/dist2" > "$work/cpack2.log" 2>&1; then
  for deb in "$main" "$keys"; do
    cmp -s "$deb" "$work/dist2/$(basename "$deb")" || fail "two makes of $(basename "$deb") differ"
  done
else
  cat "$work/cpack2.log" >&2
  fail "the second cpack"
fi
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
  "usr/share/doc/$name/changelog.gz 644"
  "usr/share/doc/$name/guide-utilisateur.html 644"
  "usr/share/doc/$name/images/main-window.png 644"
  "usr/share/doc/$name/examples/ip-address-allow.conf 644"
  "usr/share/metainfo/org.example.orbal.metainfo.xml 644"
)
keys_expect=(
  "usr/bin/orbal-keys 755"
  "usr/share/man/man1/orbal-keys.1.gz 644"
  "usr/share/doc/orbal-keys/copyright 644"
  "usr/share/doc/orbal-keys/changelog.gz 644"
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
for site_file in opt/orbal/orbal.par opt/orbal/tmp opt/orbal/dosdevices/a: etc var; do
  [[ ! -e $root/$site_file && ! -L $root/$site_file ]] || fail "$site_file is a package file"
done
images=$(find "$root" "$keysroot" -name '*image*' -type f)
if [[ -n $demo_key_dir ]]; then
  [[ $images == "$root/opt/orbal/$demo_key_dir/image" ]] || fail "images in the demo package: $images"
  cmp -s "$root/opt/orbal/$demo_key_dir/image" "$build/bin/dosdevices/a:/image" || fail "the packaged image is not the demo image"
else
  [[ -z $images ]] || fail "a site's package ships a key image: $images"
fi

# --- what the packages say about themselves -------------------------------------
# The changelog's top entry is the packages' version; every manual page
# carries that version and the release date.
version=$(dpkg-deb -f "$main" Version)
for base in "$root" "$keysroot"; do
  doc=$(find "$base/usr/share/doc" -name changelog.gz)
  [[ -n $doc && $(zcat "$doc" | dpkg-parsechangelog -l - -S Version) == "$version" ]] ||
    fail "the changelog of $base is not at $version"
done
for page in "$root"/usr/share/man/man1/*.1.gz "$keysroot"/usr/share/man/man1/*.1.gz; do
  zcat "$page" | head -1 | grep -qE "^\.TH [^ ]+ 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"ORBAL $version\"" ||
    fail "$(basename "$page") has no date and version: $(zcat "$page" | head -1)"
done
zcat "$root/usr/share/man/man1/orbal-cli.1.gz" | grep -qx '\.B 3' || fail "orbal-cli(1) does not list exit status 3"
# The about box links to the staff's guide: the installed one in a package
# build, the source tree's in a test build like this one.
grep -qaE "file:///(usr/share/doc/$name/guide-utilisateur\.html|[^ ]*/docs/guide-utilisateur\.md)" "$root/opt/orbal/orbal" ||
  fail "the about box does not link to the staff guide"

# The guide's page: in French, with the pictures it shows beside it.
guide=$root/usr/share/doc/$name/guide-utilisateur.html
grep -q '<html lang="fr">' "$guide" || fail "the guide's page is not in French"
for picture in $(grep -o 'src="[^"]*"' "$guide" | sed 's/^src="//; s/"$//'); do
  [[ -f $(dirname "$guide")/$picture ]] || fail "the guide shows $picture, which the package lacks"
done

desktop-file-validate "$root/usr/share/applications/orbal.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.example.orbal.metainfo.xml" ||
  fail "appstreamcli validate"
# Every tag is shown, the pedantic ones too; any error, warning or pedantic
# tag, or lintian failing to run, fails the test.
echo "lintian:"
lintian --pedantic --tag-display-limit 0 "$main" "$keys" > "$work/lintian.out" 2>&1 ||
  fail "lintian exits $? (errors, or it could not run)"
cat "$work/lintian.out"
grep -qE '^[EWP]: ' "$work/lintian.out" && fail "lintian tags: $(grep -cE '^[EWP]: ' "$work/lintian.out")"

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
  # What the demo package's postinst does: drive A:, and tmp/ and orbal.par
  # as links to the places of work files and configuration.
  ln -s "../$demo_key_dir" "$home/dosdevices/a:"
  mkdir -p "$work/var-opt/tmp" "$work/etc-opt"
  ln -s "$work/var-opt/tmp" "$home/tmp"
  : > "$work/etc-opt/orbal.par"
  ln -s "$work/etc-opt/orbal.par" "$home/orbal.par"
  # A known answer of the demo key.
  answer=$(printf '%s\n' 1850775123456070619852SEJ-2024-000017 | cli anonymise) || fail "anonymise exits non-zero"
  [[ $answer == "A15C0000ZGTQUU38M45DNDJTCSEJ-2024-000017     " ]] || fail "anonymise answered '$answer'"
  cli convert "$example" > "$work/convert.out" 2>&1 || fail "convert failed: $(cat "$work/convert.out")"
  for f in anohosp.txt loganohosp.txt vidhosp.srt; do
    [[ -s $work/var-opt/tmp/$f ]] || fail "convert wrote no $f through the tmp/ link"
  done
  grep -q 'DateTt=' "$work/etc-opt/orbal.par" 2> /dev/null || fail "convert stored no date through the orbal.par link"
  [[ -L $home/tmp && -L $home/orbal.par ]] || fail "convert replaced the links beside the program"
  [[ ! -e $root/usr/bin/tmp && ! -e $work/tmp ]] || fail "convert wrote where the link or the current folder is"
fi

# --- the unit ---------------------------------------------------------------------------
# With the shipped drop-in example beside it, and the unpacked opt/ over
# /opt so that its program is found. A warning fails as an error does.
if command -v systemd-analyze > /dev/null && unshare --mount --map-root-user true 2> /dev/null; then
  mkdir -p "$work/unit/orbal-serve.service.d"
  cp "$root/lib/systemd/system/orbal-serve.service" "$work/unit/"
  cp "$root/usr/share/doc/$name/examples/ip-address-allow.conf" "$work/unit/orbal-serve.service.d/"
  if ! unshare --mount --map-root-user sh -c 'mount --bind "$1" /opt && exec systemd-analyze verify --man=no "$2"' \
    sh "$root/opt" "$work/unit/orbal-serve.service" > "$work/verify.out" 2>&1 || [[ -s $work/verify.out ]]; then
    fail "systemd-analyze verify: $(cat "$work/verify.out")"
  fi
else
  echo "package test: the unit is not verified (needs systemd-analyze and a mount namespace)"
fi

# --- maintainer scripts ---------------------------------------------------------------
# Run for real as root, in a private mount namespace where /etc, /var/log,
# /var/opt, /var/lib/systemd, /run and /opt are copies or empty, and the
# system's unit folder holds this package's unit alone. systemd seems to run
# (/run/systemd/system exists); systemctl and deb-systemd-invoke are
# stand-ins that record their calls, deb-systemd-helper is the real one.
# Checked: the group and user orbal, the files in /etc/opt and /var/opt
# with their links, drive A: for the demo, an upgrade from a running
# server and from the former layout, and what removing and purging leave,
# the links of an enabled service included.
if [[ $(id -u) == 0 ]] && unshare --mount true 2> /dev/null; then
  scripts_root=$work/scripts-root
  dpkg-deb -x "$main" "$scripts_root"
  mkdir -p "$work/etc" "$work/var-log" "$work/var-opt-root" "$work/var-lib-systemd" "$work/units" "$work/stand-in"
  cp -a /etc/. "$work/etc/"
  for tool in systemctl deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$work/calls" > "$work/stand-in/$tool"
    chmod 755 "$work/stand-in/$tool"
  done
  unshare --mount bash -s "$work" "$scripts_root" "$demo_key_dir" "$name" > "$work/scripts.out" 2>&1 << 'SCRIPTS' || true
set -u
work=$1 unpacked=$2 demo_key_dir=$3 name=$4
mount --bind "$work/etc" /etc
mount --bind "$work/var-log" /var/log
mount --bind "$work/var-opt-root" /var/opt
mount --bind "$work/var-lib-systemd" /var/lib/systemd
mount --bind "$work/units" /lib/systemd/system
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system
mount --bind "$unpacked/opt" /opt
cp "$unpacked/lib/systemd/system/orbal-serve.service" /lib/systemd/system/
export PATH="$work/stand-in:$PATH" DPKG_MAINTSCRIPT_PACKAGE=$name
control=$work/control
home=/opt/orbal
wants=/etc/systemd/system/multi-user.target.wants/orbal-serve.service
fail() { echo "FAIL: $*"; }
calls() { cat "$work/calls" 2> /dev/null; : > "$work/calls"; }
# The places and their modes, the links beside the program.
check_layout() {
  [ "$(stat -c '%U:%G %a' /var/opt/orbal/tmp)" = "root:orbal 2770" ] || fail "$1: tmp/ is $(stat -c '%U:%G %a' /var/opt/orbal/tmp)"
  [ "$(stat -c '%U:%G %a' /etc/opt/orbal/orbal.par)" = "root:orbal 664" ] || fail "$1: orbal.par is $(stat -c '%U:%G %a' /etc/opt/orbal/orbal.par)"
  [ "$(readlink "$home/tmp")" = /var/opt/orbal/tmp ] || fail "$1: $home/tmp is no link to /var/opt/orbal/tmp"
  [ "$(readlink "$home/orbal.par")" = /etc/opt/orbal/orbal.par ] || fail "$1: $home/orbal.par is no link to /etc/opt/orbal/orbal.par"
}
if [ -z "$demo_key_dir" ]; then ln -s /media/orbal-key "$home/dosdevices/a:"; fi

# A first installation: nothing is started nor restarted.
"$control/postinst" configure "" || fail "postinst configure exits $?"
getent group orbal > /dev/null || fail "no group orbal"
[ "$(id -gn orbal 2> /dev/null)" = orbal ] || fail "no user orbal in group orbal"
check_layout install
if [ -n "$demo_key_dir" ]; then
  [ "$(readlink "$home/dosdevices/a:")" = "../$demo_key_dir" ] || fail "drive A: is not linked to the demo image"
else
  [ "$(readlink "$home/dosdevices/a:")" = /media/orbal-key ] || fail "postinst changed the site's drive A:"
fi
installed=$(calls)
[ "$installed" = "systemctl --system daemon-reload" ] || fail "a first configure called: $installed"

# A site's package after the demo one: the demo's drive A: leads to the key
# medium's mount point; a link of the site's own stays as it is.
if [ -z "$demo_key_dir" ]; then
  for pair in ../demo-key=/media/orbal-key ../demo-key/=/media/orbal-key /opt/orbal/demo-key=/media/orbal-key \
    /media/site-key=/media/site-key ../demo-keys=../demo-keys; do
    left=${pair%%=*} expected=${pair#*=}
    ln -sfn "$left" "$home/dosdevices/a:"
    "$control/postinst" configure 1.0 > /dev/null 2>&1 || fail "postinst configure with drive A: at $left exits $?"
    [ "$(readlink "$home/dosdevices/a:")" = "$expected" ] ||
      fail "drive A: at $left became $(readlink "$home/dosdevices/a:"), not $expected"
  done
  ln -sfn /media/orbal-key "$home/dosdevices/a:"
  calls > /dev/null
fi

# An upgrade keeps the parameters and restarts a running server.
printf 'Port=10007\r\n' > "$home/orbal.par"
"$control/postinst" configure 1.0 || fail "second postinst configure exits $?"
grep -q 10007 /etc/opt/orbal/orbal.par || fail "an upgrade rewrote orbal.par"
check_layout upgrade
upgraded=$(calls)
echo "$upgraded" | grep -qx "deb-systemd-invoke try-restart orbal-serve.service" ||
  fail "an upgrade does not restart a running server: $upgraded"

# An upgrade from the former layout, where both lived in /opt/orbal: they
# move, with their contents.
rm "$home/tmp" "$home/orbal.par" /etc/opt/orbal/orbal.par
rmdir /var/opt/orbal/tmp
mkdir -m 2770 "$home/tmp"
chgrp orbal "$home/tmp"
printf 'last run\r\n' > "$home/tmp/loganohosp.txt"
printf 'Port=10008\r\n' > "$home/orbal.par"
chgrp orbal "$home/orbal.par"
chmod 0664 "$home/orbal.par"
"$control/postinst" configure 1.0 || fail "postinst configure from the former layout exits $?"
check_layout "former layout"
grep -q 10008 /etc/opt/orbal/orbal.par || fail "the former orbal.par did not move to /etc/opt/orbal"
grep -q 'last run' /var/opt/orbal/tmp/loganohosp.txt || fail "the former work files did not move to /var/opt/orbal"
calls > /dev/null

# The administrator enables the service (what systemctl enable makes).
mkdir -p "${wants%/*}"
ln -s /lib/systemd/system/orbal-serve.service "$wants"

"$control/prerm" remove || fail "prerm remove exits $?"
echo "$(calls)" | grep -qx "deb-systemd-invoke stop orbal-serve.service" || fail "remove does not stop the server"
rm /lib/systemd/system/orbal-serve.service
"$control/postrm" remove || fail "postrm remove exits $?"
[ -f /etc/opt/orbal/orbal.par ] || fail "remove lost orbal.par"
[ -L "$home/orbal.par" ] && [ -L "$home/tmp" ] || fail "remove lost the links beside the program"
[ -L "$home/dosdevices/a:" ] || fail "remove lost drive A:'s link"
[ -L "$wants" ] || fail "remove disabled the service"
"$control/postrm" purge || fail "postrm purge exits $?"
for gone in /etc/opt/orbal /var/opt/orbal "$home/orbal.par" "$home/tmp" "$home/dosdevices/a:" "$wants" \
  /var/lib/systemd/deb-systemd-helper-enabled/orbal-serve.service.dsh-also; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "purge kept $gone"
done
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
