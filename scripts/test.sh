#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the whole test suite through ctest.
# With VESK_SANITIZE_TESTS=1, or in CI (CI=true) on a machine with at least four
# cores, the suite runs a second time in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/). A second full build would more than
# double a two-core CI run, so there it is left to VESK_SANITIZE_TESTS=1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
build="${VESK_BUILD_DIR:-$top/build}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

sanitize="${VESK_SANITIZE_TESTS:-0}"
if [ "${CI:-}" = "true" ] && [ "$sanitize" != "1" ]; then
  if [ "$(nproc)" -ge 4 ]; then sanitize=1
  else echo "Skipping the sanitized pass on this $(nproc)-core machine (VESK_SANITIZE_TESTS=1 forces it)"; fi
fi
if [ "$sanitize" = "1" ]; then
  echo "Running the suite again under AddressSanitizer and UndefinedBehaviorSanitizer"
  VESK_BUILD_DIR="$top/build-asan" VESK_BUILD_TYPE=Debug VESK_CMAKE_ARGS="-DVESK_SANITIZE=ON" \
    bash "$top/scripts/setup.sh"
  # The end-to-end runs on the shared MCNC designs take most of the time and
  # add little for the sanitizers beyond the same runs on the examples.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$(nproc)" -E "(bigkey|diffeq|dsip|s298|tseng)"
fi
