#!/usr/bin/env bash
# What the tests need on top of scripts/setup.sh: GoogleTest and Google
# Benchmark (the debug build compiles the benchmarks too), Python for the
# checks written in it, pdftotext for the printed report, the packaging
# tools for the package test (appstream validates the metadata), mkfs.vfat
# for the key stick made on a loop device, and clang for the fuzz targets of
# the CI.
set -euo pipefail
here="$(dirname "$0")"
bash "$here/setup.sh"
source "$here/packages.sh"
install_packages \
  libgtest-dev libgmock-dev libbenchmark-dev \
  python3 poppler-utils \
  dpkg-dev lintian desktop-file-utils appstream \
  dosfstools \
  clang libclang-rt-dev
