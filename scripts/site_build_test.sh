#!/usr/bin/env bash
# Builds and tests ORBAL as a site does with its own authority: a fresh one
# made by orbal-keys, no key image in the build tree. Every suite that needs
# no secret must pass, and no secret of the authority may reach the build
# tree (sources, objects, compile commands, test binaries).
# Usage: scripts/site_build_test.sh [orbal-keys]   (default: build/debug/bin/orbal-keys)
set -euo pipefail
cd "$(dirname "$0")/.."
keys_tool=${1:-build/debug/bin/orbal-keys}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$keys_tool" new "$work/authority" > /dev/null
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORBAL_AUTHORITY="$work/authority" -DORBAL_BUILD_IMAGE= -DORBAL_BUILD_BENCH=OFF > /dev/null
cmake --build "$work/build" -j2
ctest --test-dir "$work/build" -j2 --output-on-failure

# The private exponents, the shares beyond the built-in one, the secret and
# the link key, each looked for as text and as bytes in every file of the
# build tree.
python3 - "$work/authority/authority.json" "$work/build" <<'PY'
import json, pathlib, sys
record = json.load(open(sys.argv[1]))
secrets = {"root private exponent": record["root_key"]["d"], "holder private exponent": record["holder_key"]["d"],
           "secret": record["secret"], "link key": record["link_key"]}
secrets.update({f"share {k}": v for k, v in record["shares"].items() if k != "1"})
found = []
for path in pathlib.Path(sys.argv[2]).rglob("*"):
    if not path.is_file():
        continue
    data = path.read_bytes()
    for name, value in secrets.items():
        raw = bytes.fromhex(value.rjust(len(value) + len(value) % 2, "0"))
        if value.encode() in data or value.lower().encode() in data or (len(raw) >= 8 and raw in data):
            found.append(f"{name} in {path}")
if found:
    sys.exit("secrets in the build tree:\n" + "\n".join(found))
print(f"site build: none of {len(secrets)} secrets in the build tree")
PY
