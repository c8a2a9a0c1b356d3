#!/usr/bin/env bash
# QoR of the early duplication pass and the duplicate rewiring on the public
# MCNC designs. Per design and mode: WNS before and after stage 1, copies
# made, LUT copies reverted, stage run time; then the rewiring at stage 8
# after threshold mode, with the summed load distance before and after.
#   threshold  vesk_early_hff_dup with vesk_flop_dup_max_fanout=48 (registers)
#   revert     the same with vesk_enable_lut_dup (registers and LUTs, bad LUT copies undone)
#   distance   the dispatcher's early stage in distance mode, vesk_qdup_trigger_dist=10
# Usage: scripts/qdup_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

base=(--set vesk_run_early_interleave=on --set vesk_rtm_min_success_rate=-1 --set msg_debug_level.VESK=2)
threshold=(--set vesk_early_hff_dup=on --set vesk_flop_dup_max_fanout=48)
revert=("${threshold[@]}" --set vesk_enable_lut_dup=on)
distance=(--set vesk_run_rdup=1 --set vesk_early_rdup_use_qdup=on --set vesk_qdup_trigger_dist=10)

# "wns_before wns_after copies reverted seconds" of stage 1 (the worst clock).
stage1() {
  "$fit" "$1" --stage 1 "${base[@]}" "${@:2}" 2>&1 | awk '
    /^QDUP Added / { copies += $3 }
    /^QDUP after revert wns/ { reverted++ }
    /^stage 1: / { secs = $5 }
    /^  [^ ]+: WNS / { if (!seen || $3 < b) b = $3; if (!seen || $6 < a) a = $6; seen = 1 }
    END { printf "%8d %8d %6d %8d %8.3f\n", b, a, copies, reverted, secs }'
}
# "before after" summed load distance of the rewiring at stage 8 after threshold mode.
rewire() {
  "$fit" "$1" --stage 1 --stage 8 "${base[@]}" "${threshold[@]}" --set vesk_post_quench_dup_rewire=on 2>&1 |
    awk '/reducing overall distance by/ { gsub(/[()]/, ""); b += $(NF-2); a += $NF }
         /^DUP_REWIRE: [0-9]+ oterms adopted/ { moved = $8 }
         END { printf "%8d %8d %6d\n", b, a, moved }'
}

printf '%-8s %-9s %8s %8s %6s %8s %8s\n' design mode wns_bef wns_aft copies reverted seconds
for d in bigkey diffeq dsip s298 tseng; do
  design="$mcnc/$d.blif"
  [ -f "$design" ] || continue
  printf '%-8s %-9s %s\n' "$d" threshold "$(stage1 "$design" "${threshold[@]}")"
  printf '%-8s %-9s %s\n' "$d" revert "$(stage1 "$design" "${revert[@]}")"
  printf '%-8s %-9s %s\n' "$d" distance "$(stage1 "$design" "${distance[@]}")"
  printf '%-8s %-9s %s   (load distance before, after, loads moved)\n' "$d" rewire "$(rewire "$design")"
done
