#!/usr/bin/env bash
# What the CI runs after the README's test command (scripts/test.sh): the
# suite under the address and undefined-behaviour sanitizers, the threaded
# parts under the thread sanitizer, a site's own build with a fresh
# authority, a short run of every fuzz target, and the engine's tests with
# its plain field rules alone (the default build runs them with the fast
# paths), and the shipped programs built in release as the package builds
# them, where a compiler warning fails the run (the optimiser finds warnings
# that the debug build does not). Each step prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}

step "release programs without a warning" bash -c \
  'cmake --preset release-warnings >/dev/null && cmake --build --preset release-warnings'
step "site build from the export of a fresh authority" bash scripts/site_build_test.sh build/debug/bin/orbal-keys
step "address and undefined-behaviour sanitizers" cmake --workflow --preset asan
step "thread sanitizer" cmake --workflow --preset tsan
step "every fuzz target for 10 s" bash scripts/fuzz.sh 10
step "engine with its plain field rules alone" cmake --workflow --preset engine-plain
