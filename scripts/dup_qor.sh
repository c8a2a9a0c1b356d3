#!/usr/bin/env bash
# QoR of the move and duplicate tricks, high-fanout splitting and the
# convex-hull pass, each alone after placement on the bundled "fanout"
# example and the public MCNC designs. Per row: WNS and TNS of the first
# clock before and after the stage, atoms created, tries and accepts of the
# apply engine (high-fanout splitting: copies tried and kept), run time.
#   tricks   stage 8, vesk_post_quench_tricks=<list>
#   hfs      stage 1, early high-fanout splitting with vesk_rdup_max_fanout=32
#            (vesk_late_rdup_use_hfs off: no margin-gap rule)
#   hull     stage 1 with the post-APL-BLE options and vesk_convex_hull_placement=on
#            (not timed by the pass: reported only)
# Usage: scripts/dup_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

designs=("$top"/examples/fanout.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done

# "wns_before wns_after tns_before tns_after created tries accepts seconds" of one run.
row() {
  local start end out
  start=$(date +%s.%N)
  out=$(cd "$(mktemp -d)" && "$fit" "$@" --set msg_debug_level.VESK=2 2>&1)
  end=$(date +%s.%N)
  echo "$out" | awk -v t="$(echo "$end - $start" | bc)" '
    /^  [^ ]+: WNS / && !w { wb = $3; wa = $6; tb = $9; ta = $12; w = 1 }
    /^  atoms: / { c = $5; sub("\\(", "", c) }
    /^HFS oterm: / { split_run = 1 }
    /^TRY / { tries++ }
    /^ACCEPT / { acc++ }
    /^  Cluster: fanout: / { copies++ }
    /^Loads: [0-9]+  Dup: / { kept++ }
    END { if (split_run) { tries = copies; acc = kept } }
    END { printf "%8s %8s %9s %9s %6d %6d %6d %7.2f\n", wb, wa, tb, ta, c, tries, acc, t }'
}

printf '%-8s %-14s %8s %8s %9s %9s %6s %6s %6s %7s\n' design pass wns_bef wns_aft tns_bef tns_aft added tries accept seconds
for design in "${designs[@]}"; do
  name=$(basename "$design" .blif)
  for list in "mdup -mi 30" dup move rdup bdup; do
    printf '%-8s %-14s %s\n' "$name" "$list" "$(row "$design" --stage 8 --set "vesk_post_quench_tricks=$list")"
  done
  printf '%-8s %-14s %s\n' "$name" hfs "$(row "$design" --stage 1 --set vesk_run_rdup=1 --set vesk_rdup_max_fanout=32 \
    --set vesk_late_rdup_use_hfs=off)"
  printf '%-8s %-14s %s\n' "$name" hull "$(row "$design" --stage 1 --post-apl-ble-opts \
    --set vesk_convex_hull_placement=on)"
done
