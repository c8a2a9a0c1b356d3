#!/usr/bin/env bash
# The scripted post-route edit sequence through the change manager on the
# bundled examples and the public MCNC designs: a kept sequence (a register
# copied next to the loads of one of its load LABs; a LUT output inverted with
# its loads compensating) checked against the original by yosys and
# berkeley-abc, a rejected one restored to its exact state, and on one design
# the check catching an uncompensated inversion.
# Usage: scripts/vcm_script_check.sh   (the MCNC designs come from
# VESK_BENCHMARKS_DIR as configured, by default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tests="${VESK_BUILD_DIR:-$top/build}/tests/vesk_module_tests"
[ -x "$tests" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
"$tests" --gtest_also_run_disabled_tests --gtest_filter='*AmuVcmScript.*' 2>&1 |
  grep -E '^\[ +(OK|FAILED|SKIPPED) +\]|register copied|Failure|Expected|equivalent'
