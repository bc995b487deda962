#!/usr/bin/env bash
# Installs, from Debian's packages (Debian 12), what building and running
# ORBAL need: the compiler and build tools, Qt 6, OpenSSL for the key tool,
# Python with python3-markdown for the staff guide's page, and lp for
# printing the report. Idempotent: apt-get runs only when a
# package is missing. scripts/setup_tests.sh adds what the tests need; the
# benchmark and screenshot scripts install their own tools.
set -euo pipefail
source "$(dirname "$0")/packages.sh"
install_packages \
  g++ cmake ninja-build pkg-config \
  libssl-dev \
  qt6-base-dev qt6-svg-dev qt6-translations-l10n \
  python3 python3-markdown \
  cups-client
