#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Halvane needs.
# Idempotent: quiet when everything is present; runs apt-get update only when something is missing.
#   scripts/setup.sh          build, test and run dependencies
#   scripts/setup.sh --bench  also the benchmark library and the peers the benchmarks compare with
#   scripts/setup.sh --sanitize  also clang with its sanitizer runtimes, OpenMP runtime (with Archer,
#                                its thread-sanitizer support) and symbolizer, for scripts/sanitize.sh
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qtbase5-dev qtbase5-dev-tools qt5-qmake libqt5opengl5-dev libqt5svg5-dev libqt5websockets5-dev
  libqt5xml5 libqt5sql5 qt5-style-plugin-plastique
  libquazip1-qt5-dev libcrypto++-dev libagg-dev libboost-dev zlib1g-dev qtkeychain-qt5-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0
  ffmpeg xvfb xauth xdotool qt5-image-formats-plugins
)
for option in "$@"; do
  case "$option" in
    --bench) packages+=(libbenchmark-dev libpixman-1-dev libopencv-dev) ;;
    --sanitize) packages+=(clang libclang-rt-14-dev libomp-14-dev llvm) ;;
    *) echo "setup: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
