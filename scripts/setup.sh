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

# The candidate filter's model runtime and the tools that regenerate its test
# models. Without them the filter only reports that it is unavailable, so a
# failure here is not fatal.
optional=()
command -v npm >/dev/null || optional+=(npm)
dpkg-query -W -f='${Status}' python3-onnx 2>/dev/null | grep -q "install ok installed" || optional+=(python3-onnx)
if [ ${#optional[@]} -gt 0 ]; then
  echo "Installing: ${optional[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq || true
  for p in "${optional[@]}"; do
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$p" >/dev/null ||
      echo "Could not install $p; the candidate-filter model may be unavailable"
  done
fi

build="${VESK_BUILD_DIR:-$top/build}"
# ONNX Runtime (CPU), pinned: the tests expect this version's messages. The
# package's install script would fetch GPU binaries, hence --ignore-scripts.
# The library is loaded into the module's process, so a download whose
# checksum is not the pinned one is deleted, never loaded.
onnx="$build/onnxruntime"
onnx_lib="$onnx/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1"
onnx_sha256="ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23"
if [ ! -f "$onnx_lib" ] && [ "$(uname -m)" = x86_64 ] && command -v npm >/dev/null; then
  echo "Installing ONNX Runtime 1.30.0 into $onnx"
  mkdir -p "$onnx"
  (cd "$onnx" && npm install --ignore-scripts --save-exact --no-audit --no-fund --silent onnxruntime-node@1.30.0 >/dev/null) ||
    echo "Could not install ONNX Runtime; the candidate-filter model stays unavailable"
  if [ -f "$onnx_lib" ] && ! echo "$onnx_sha256  $onnx_lib" | sha256sum -c --quiet - >/dev/null 2>&1; then
    echo "ONNX Runtime download does not match its pinned checksum; removed, the candidate-filter model stays unavailable"
    rm -rf "$onnx"
  fi
fi
if [ ! -f "$build/build.ninja" ]; then
  # shellcheck disable=SC2086  # extra arguments are split on purpose
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VESK_BUILD_TYPE:-Release}" \
    ${VESK_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build"
