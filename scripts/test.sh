#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the whole test suite through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
build="${VESK_BUILD_DIR:-$top/build}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
