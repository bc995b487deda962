#!/usr/bin/env bash
# Regenerates the demo authority in keys/demo and the library's test
# fixture images in tests/fixtures/lib from a fresh secret. Run from anywhere
# with the folder that holds the built orbal-keys:
#   tools/keyauthority/make_demo_authority.sh build/debug/bin
# Every linkage number made with the old demo material changes.
set -euo pipefail

bin=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."

demo=keys/demo
fixtures=tests/fixtures/lib
rm -f "$demo/authority.json" "$demo/issued.log" "$demo"/share?.image
mkdir -p "$demo" "$fixtures"

"$bin/orbal-keys" new "$demo" --comment "DEMO MATERIAL, NEVER FOR PRODUCTION. This authority's private keys, \
shares and secret are public in the ORBAL repository, so anyone can compute every linkage number made with it. \
A site makes its own authority with 'orbal-keys new' and builds from its export (orbal-keys builtin DIR FILE, \
-DORBAL_BUILTIN=FILE)."
for k in 2 3 4 5; do
  "$bin/orbal-keys" issue "$demo" --share "$k" --out "$demo/share$k.image"
done
"$bin/orbal-keys" issue "$demo" --share 2 --share-number 1 --out "$fixtures/share1.image" --force
"$bin/orbal-keys" issue "$demo" --share 2 --share-number 6 --out "$fixtures/share6.image" --force
"$bin/orbal-keys" issue "$demo" --share 3 --foreign-root --out "$fixtures/foreign_root.image" --force
"$bin/orbal-keys" issue "$demo" --share 4 --label AMBHO2 --out "$fixtures/wrong_label.image" --force
# The demo is meant to be read by everyone who builds the project.
chmod 0644 "$demo/authority.json" "$demo/issued.log" "$demo"/share?.image "$fixtures"/*.image
