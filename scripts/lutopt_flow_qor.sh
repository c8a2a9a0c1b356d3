#!/usr/bin/env bash
# The post-route LUT passes in the fitter's whole flow (vesk_fit --flow) on
# the bundled examples and the public MCNC designs, on families 48 and 28:
# with the passes on (their default there) and with the three off. Per run the
# routed critical path after routing (before the post-route stages) and after
# stage 32 (the routed path less the WNS gained over stages 128 and 32), and
# the passes' kept changes. "gain" is the critical path the passes took off
# compared with the run without them.
# Usage: scripts/lutopt_flow_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

designs=("$top"/examples/{pipeline,fanout,carry}.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "routed after kept" of one flow's output.
summary() {
  awk '/critical path [0-9]+ ps routed/ { for (i = 1; i < NF; i++) if ($i == "path") routed = $(i + 1) }
       /^stage 128: done/ { s = 128 } /^stage 32: done/ { s = 32 }
       /^  [^ ]+: WNS / && s == 128 { w128 = $3 } /^  [^ ]+: WNS / && s == 32 { sub(",", "", $6); w32 = $6; s = 0 }
       /^VM Debug: implement [a-z_]+\([0-9]+\) stats / { kept += $9 }
       END { printf "%d %d %d", routed, routed - (w32 - w128), kept }' "$1"
}

printf '%-9s %-3s %8s %8s %8s %6s %6s\n' design fam routed after_on after_off gain kept
for family in 48 28; do
  for design in "${designs[@]}"; do
    name=$(basename "$design" .blif)
    on="$work/$name-$family-on.txt" off="$work/$name-$family-off.txt"
    (cd "$work" && "$fit" "$design" --family "$family" --flow --set msg_debug_level.VESK=2 > "$on" 2>&1) ||
      { echo "$name $family: vesk_fit failed"; continue; }
    (cd "$work" && "$fit" "$design" --family "$family" --flow --set vesk_lut_rot=off --set vesk_pr_resyn=off \
       --set vesk_pr_rminv=off > "$off" 2>&1) || { echo "$name $family: vesk_fit failed"; continue; }
    read -r routed after kept <<< "$(summary "$on")"
    read -r _ after_off _ <<< "$(summary "$off")"
    printf '%-9s %-3s %8d %8d %8d %6d %6d\n' "$name" "$family" "$routed" "$after" "$after_off" \
      $((after_off - after)) "$kept"
  done
done
