#!/usr/bin/env bash
# Installs what is missing, builds ORBAL with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset debug
