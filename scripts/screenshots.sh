#!/usr/bin/env bash
# The README's pictures of the desktop program, under a virtual X display:
# the main window after a conversion of the example file with the server
# active and a client answered, the about box, and the tray menu (a bare X
# server has no tray host: the menu is popped up where a right click on the
# icon would show it). Writes docs/images/*.png.
#   bash scripts/screenshots.sh [preset]     (default: debug)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-debug}"
bash "$root/scripts/setup.sh"
source "$root/scripts/packages.sh"
install_packages xvfb xauth xdotool imagemagick fonts-dejavu-core
cd "$root"
[[ -d "build/$preset" ]] || cmake --preset "$preset"
cmake --build "build/$preset" -j2 --target orbal_screenshots orbal
# French day and month names, as at a French desk.
LANG=fr_FR.UTF-8 LC_ALL= xvfb-run -a -s "-screen 0 1024x768x24" \
  "build/$preset/bin/orbal_screenshots" "$root/docs/images" "$root/examples/vidhosp_demo.txt"
