#!/usr/bin/env bash
# QoR of the roll trick in the post-quench recipe (stage 8): WNS per clock
# before and after the stage on the bundled examples and the public MCNC
# designs, for three settings:
#   recipe    vesk_post_quench_tricks=roll (critical-path mode; TNS roll at 200 ps)
#   post-dfs  vesk_dispatch_pre_roll=1 alone (kept by legality, not by timing)
#   both      the two together
# Usage: scripts/roll_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

designs=("$top"/examples/{pipeline,fanout,carry}.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done

recipe=(--set vesk_post_quench_tricks=roll --set vesk_post_quench_crit_range=200
        --set vesk_post_quench_tns_tricks=roll)
dfs=(--set vesk_dispatch_pre_roll=1)

# "clock before after" for every clock of the stage report.
wns() { "$fit" "$1" --stage 8 "${@:2}" 2>&1 | awk '/^  [^ ]+: WNS / { sub(":", "", $1); print $1, $3, $6 }'; }

printf '%-10s %-8s %8s %8s %8s %8s\n' design clock before recipe post-dfs both
for design in "${designs[@]}"; do
  name=$(basename "$design" .blif)
  paste -d' ' <(wns "$design" "${recipe[@]}") <(wns "$design" "${dfs[@]}") <(wns "$design" "${recipe[@]}" "${dfs[@]}") |
    awk -v n="$name" '{ printf "%-10s %-8s %8d %8d %8d %8d\n", n, $1, $2, $3, $6, $9 }'
done
