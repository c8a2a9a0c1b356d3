#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the fitter host program on the
# bundled example design.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
build="${VESK_BUILD_DIR:-$top/build}"
# Without arguments, a bundled example design through the placement stages,
# the routing and the first post-route stage.
if [ $# -eq 0 ]; then set -- "$top/examples/pipeline.blif" --stage 1 --stage 8 --route --stage 32; fi
"$build/tools/vesk_fit/vesk_fit" "$@"
