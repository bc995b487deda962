#!/usr/bin/env bash
# Builds, tests and packages ORBAL as a site does: a fresh authority is made
# by orbal-keys on "the offline machine", which exports the library's part of
# it and issues one key image; then the authority is deleted, and the build
# runs from the export alone. Every suite that needs no secret must pass, an
# image of the site verifies against the export, the built programs show the
# authority's key check value, and none of the secrets that stayed behind
# (private exponents, shares 2 to 5, the secret, the link key) may be in the
# build tree or the package, as text or as bytes.
# Usage: scripts/site_build_test.sh [orbal-keys]   (default: build/debug/bin/orbal-keys)
set -euo pipefail
cd "$(dirname "$0")/.."
keys_tool=$(realpath "${1:-build/debug/bin/orbal-keys}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The offline machine: the authority, its export, one image for the key
# medium, and the values the checks below look for.
offline="$work/offline"
"$keys_tool" new "$offline" > "$work/new.txt"
"$keys_tool" builtin "$offline" "$work/builtin.json"
mkdir "$work/medium"
"$keys_tool" issue "$offline" --share 2 --out "$work/medium/image" > /dev/null
check_value=$(sed -n 's/^valeur de contrôle de la clé : //p' "$work/new.txt")
[[ ${#check_value} == 17 ]] || { echo "FAIL: orbal-keys new printed no check value" >&2; exit 1; }
(umask 077 && python3 - "$offline/authority.json" "$work/secrets.json") <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))
secrets = {"root private exponent": record["root_key"]["d"], "holder private exponent": record["holder_key"]["d"],
           "secret": record["secret"], "link key": record["link_key"]}
secrets.update({f"share {k}": v for k, v in record["shares"].items() if k != "1"})
json.dump(secrets, open(sys.argv[2], "w"))
PY
# Out of reach: the build machine never sees it. ORBAL_AUTHORITY names its
# former place, so that any use of it would stop the build.
rm -rf "$offline"

build="$work/build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORBAL_BUILTIN="$work/builtin.json" \
  -DORBAL_AUTHORITY="$offline" -DORBAL_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j2
ctest --test-dir "$build" -j2 --output-on-failure

bin="$build/bin"
# The site's own tool and programs with the site's image: valid for the
# export, and the same check value that the authority published.
verdict=$("$bin/orbal-keys" verify "$work/medium/image" "$work/builtin.json")
[[ $verdict == "image valide pour l'autorité "*", part 2, valeur de contrôle de la clé : $check_value" ]] ||
  { echo "FAIL: verify against the export said: $verdict" >&2; exit 1; }
mkdir -p "$bin/dosdevices"
ln -sfn "$work/medium" "$bin/dosdevices/a:"
shown=$("$bin/orbal-cli" check-value)
rm "$bin/dosdevices/a:"
[[ $shown == "$check_value" ]] || { echo "FAIL: orbal-cli check-value gave $shown, the authority $check_value" >&2; exit 1; }

# The package, from this build, unpacked.
cpack --config "$build/CPackConfig.cmake" -B "$work/dist" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
mkdir "$work/unpacked"
for deb in "$work"/dist/*.deb; do
  dpkg-deb -x "$deb" "$work/unpacked/$(basename "$deb" .deb)"
  dpkg-deb -e "$deb" "$work/unpacked/$(basename "$deb" .deb)/DEBIAN"
done
ls "$work"/dist/orbal_*.deb > /dev/null || { echo "FAIL: no site package orbal_*.deb" >&2; exit 1; }

# Each secret as text (upper and lower case) and as bytes, in every file of
# the build tree, the packages and their unpacked contents.
python3 - "$work/secrets.json" "$build" "$work/dist" "$work/unpacked" <<'PY'
import json, pathlib, sys
secrets = json.load(open(sys.argv[1]))
found, files = [], 0
for root in sys.argv[2:]:
    for path in pathlib.Path(root).rglob("*"):
        if path.is_symlink() or not path.is_file():
            continue
        files += 1
        data = path.read_bytes()
        for name, value in secrets.items():
            raw = bytes.fromhex(value.rjust(len(value) + len(value) % 2, "0"))
            if value.encode() in data or value.lower().encode() in data or (len(raw) >= 8 and raw in data):
                found.append(f"{name} in {path}")
if found:
    sys.exit("secrets in the build tree or the package:\n" + "\n".join(found))
print(f"site build: none of {len(secrets)} secrets in {files} files of the build tree and the package")
PY
echo "site build: built, tested and packaged from the export alone; check value $check_value"
