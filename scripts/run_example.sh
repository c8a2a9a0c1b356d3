#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the fitter's whole flow on the
# bundled example design, once with no pass switched on and once with every
# pass (examples/recipes/all.ini), and prints the routed critical path of both.
# With arguments, runs vesk_fit with them instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
if [ $# -gt 0 ]; then exec "$fit" "$@"; fi

design="$top/examples/pipeline.blif"
recipe="$top/examples/recipes/all.ini"
# The routed critical path in ps from the routing report.
routed() { awk '/critical path [0-9]+ ps routed/ { for (i = 1; i < NF; i++) if ($i == "path") print $(i + 1) }'; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
before=$("$fit" "$design" --flow 2>/dev/null | routed)
"$fit" "$design" --flow --ini "$recipe" > "$log"
cat "$log"
after=$(routed < "$log")
[ -n "$before" ] && [ -n "$after" ] || { echo "run_example: a flow did not route" >&2; exit 1; }
echo
echo "routed critical path of $(basename "$design"):"
echo "  the flow with no pass on:            $before ps"
echo "  the flow with $(basename "$recipe") (every pass): $after ps"
awk -v b="$before" -v a="$after" 'BEGIN { printf "  gain: %d ps (%.1f %%)\n", b - a, 100.0 * (b - a) / b }'
