#!/usr/bin/env bash
# Builds ORBAL in release for the Debian packages and writes them into dist/:
# orbal-demo (or orbal, for a site's authority) and orbal-keys.
# A site passes its authority: scripts/package.sh -DORBAL_AUTHORITY=/secure/place
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/package
cmake --preset package "$@"
cmake --build "$build" -j2 --target orbal orbal-cli brume1 orbal-keys orbal_guide
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack"
mkdir -p dist
cp "$build"/cpack/*.deb dist/
ls -l dist/*.deb
