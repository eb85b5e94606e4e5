#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   scripts/test.sh                 all tests
#   scripts/test.sh -R test_name    only the tests whose name matches (ctest arguments)
# HALVANE_JOBS sets the build and test parallelism (default: the number of cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${HALVANE_BUILD_DIR:-$root/build}
jobs=${HALVANE_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${HALVANE_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
cd "$build"

# Tests labelled x11 need a real X server with GLX.
source "$root/scripts/x_server.sh"
ctest --output-on-failure -j "$jobs" "$@"
