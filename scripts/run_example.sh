#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the fitter's whole flow on the
# bundled example design, once with no pass switched on and once with the
# pre-route passes (examples/recipes/all.ini), and prints the critical path
# of both when routed and after the last stage.
# With arguments, runs vesk_fit with them instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
if [ $# -gt 0 ]; then exec "$fit" "$@"; fi

design="$top/examples/pipeline.blif"
recipe="$top/examples/recipes/all.ini"
# "routed final": the critical path in ps from the routing report and after the last stage.
paths() {
  awk '/critical path [0-9]+ ps routed/ { for (i = 1; i < NF; i++) if ($i == "path") routed = $(i + 1) }
       /^critical path after stage / { final = $6 }
       END { if (routed && final) print routed, final }'
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
read -r before before_final < <("$fit" "$design" --flow 2>/dev/null | paths) || true
"$fit" "$design" --flow --ini "$recipe" > "$log"
cat "$log"
read -r after after_final < <(paths < "$log") || true
[ -n "${before:-}" ] && [ -n "${after:-}" ] || { echo "run_example: a flow did not route" >&2; exit 1; }
echo
echo "critical path of $(basename "$design") (routed, then after the last stage):"
echo "  the flow with no pass on:                 $before ps, $before_final ps"
echo "  the flow with $(basename "$recipe") (pre-route passes): $after ps, $after_final ps"
awk -v b="$before_final" -v a="$after_final" 'BEGIN { printf "  gain after the last stage: %d ps (%.1f %%)\n", b - a, 100.0 * (b - a) / b }'
