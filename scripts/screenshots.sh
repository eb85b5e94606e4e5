#!/usr/bin/env bash
# Pictures of what a new user sees at the first start: the screen with the tutorial, the main
# window and each dialog that the menus open, as PNG files in build/screenshots/ (with the
# program's output beside them). Starts Xvfb when no display is set; the program runs with a
# private, empty home folder.
# HALVANE_JOBS sets the build parallelism (default: the number of cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${HALVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_BUILD_TESTS=ON ${HALVANE_CMAKE_ARGS:-}
cmake --build "$build" -j "${HALVANE_JOBS:-$(nproc)}" --target halvane halvane_screenshots
source "$root/scripts/x_server.sh"
rm -rf "$build/screenshots"
"$build/halvane_screenshots" "$build/halvane" "$build/screenshots"
