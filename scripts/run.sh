#!/usr/bin/env bash
# Installs what building and running need, builds the ORBAL programs
# (release, without tests or benchmarks) and converts the bundled example
# VID-HOSP file with the demo key.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset programs >/dev/null
cmake --build --preset programs
bin=build/programs/bin
"$bin/orbal-keys" verify "$bin/dosdevices/a:/image"
"$bin/orbal-cli" convert examples/vidhosp_demo.txt
