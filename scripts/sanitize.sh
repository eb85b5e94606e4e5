#!/usr/bin/env bash
# Builds and tests under a sanitizer, each configuration in its own build folder.
#   scripts/sanitize.sh [SANITIZERS] [gcc|clang] [ctest arguments...]
#     SANITIZERS  address,undefined (default) or thread
#   scripts/sanitize.sh                          -> build-asan
#   scripts/sanitize.sh address,undefined clang  -> build-clang-asan
#   scripts/sanitize.sh thread                   -> build-tsan
#   scripts/sanitize.sh thread clang -R palette  -> build-clang-tsan, only the matching tests
# HALVANE_JOBS sets the build and test parallelism (default: the number of cores). Without a display
# set, the tests run on an Xvfb the script starts (scripts/x_server.sh), as scripts/test.sh does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitizers=${1:-address,undefined}
compiler=${2:-gcc}
shift $(($# < 2 ? $# : 2))

case "$sanitizers" in
  thread) kind=tsan ;;
  address,undefined) kind=asan ;;
  *) echo "sanitize: SANITIZERS is address,undefined or thread, not '$sanitizers'" >&2; exit 2 ;;
esac
case "$compiler" in
  gcc) export CC=gcc CXX=g++; build=$root/build-$kind ;;
  clang) export CC=clang CXX=clang++; build=$root/build-clang-$kind ;;
  *) echo "sanitize: the compiler is gcc or clang, not '$compiler'" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh" --sanitize
jobs=${HALVANE_JOBS:-$(nproc)}
# Line tables are all a report's stack needs; full debug information makes the folder several GB.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_SANITIZE="$sanitizers" \
      -DHALVANE_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build "$build" -j "$jobs"
cd "$build"
source "$root/scripts/x_server.sh"
ctest --output-on-failure -j "$jobs" "$@"
