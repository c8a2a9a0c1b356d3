#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the whole test suite through ctest.
# In CI (CI=true), or with VESK_SANITIZE_TESTS=1, the suite runs a second time
# in a build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# CI builds from scratch: batching the sources of each target compiles several
# times faster there.
unity=""
if [ "${CI:-}" = "true" ]; then unity="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16"; fi
VESK_CMAKE_ARGS="${VESK_CMAKE_ARGS:-} $unity" bash "$top/scripts/setup.sh"
build="${VESK_BUILD_DIR:-$top/build}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

if [ "${CI:-}" = "true" ] || [ "${VESK_SANITIZE_TESTS:-0}" = "1" ]; then
  echo "Running the suite again under AddressSanitizer and UndefinedBehaviorSanitizer"
  VESK_BUILD_DIR="$top/build-asan" VESK_BUILD_TYPE=Debug VESK_CMAKE_ARGS="-DVESK_SANITIZE=ON $unity" \
    bash "$top/scripts/setup.sh"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$(nproc)"
fi
