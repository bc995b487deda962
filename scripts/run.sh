#!/usr/bin/env bash
# Installs what is missing, builds ORBAL (release) and converts the bundled
# example VID-HOSP file with the demo key.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release/bin
"$bin/orbal-keys" verify "$bin/dosdevices/a:/image"
"$bin/orbal-cli" convert "$PWD/examples/vidhosp_demo.txt"
