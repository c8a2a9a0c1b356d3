#!/usr/bin/env bash
# Installs what the build needs (Debian packages, as root), then configures and
# builds into build/. A second run only rebuilds what changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(g++ cmake ninja-build pkg-config libboost-dev libfmt-dev libtbb-dev libbdd-dev
          nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
          yosys berkeley-abc
          opensta)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="${VESK_BUILD_DIR:-$top/build}"
if [ ! -f "$build/build.ninja" ]; then
  # shellcheck disable=SC2086  # extra arguments are split on purpose
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VESK_BUILD_TYPE:-Release}" \
    ${VESK_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build"
