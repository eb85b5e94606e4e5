#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   scripts/test.sh                 all tests
#   scripts/test.sh -R test_name    only the tests whose name matches (ctest arguments)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${HALVANE_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${HALVANE_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
