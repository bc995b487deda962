#!/usr/bin/env bash
# Builds ORBAL in release for the Debian packages and writes them into dist/:
# orbal-demo (or orbal, for a site's key) and orbal-keys.
# A site passes the export of its authority, made on the offline machine with
# `orbal-keys builtin DIR FILE`: scripts/package.sh -DORBAL_BUILTIN=FILE
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/packages.sh
install_packages dpkg-dev
build=build/package
# The cache keeps the export of an earlier run: without one named now, the
# demo packages are made, as the usage above says.
builtin=(-DORBAL_BUILTIN=)
for option in "$@"; do
  if [[ $option == -DORBAL_BUILTIN=* || $option == -DORBAL_BUILTIN:* ]]; then builtin=(); fi
done
cmake --preset package "${builtin[@]}" "$@"
cmake --build "$build" -j2 --target orbal orbal-cli brume1 orbal-keys orbal_guide
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack"
mkdir -p dist
cp "$build"/cpack/*.deb dist/
ls -l dist/*.deb
