#!/usr/bin/env bash
# Installs what is missing for building and testing, builds ORBAL with its
# tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup_tests.sh
cmake --workflow --preset debug
