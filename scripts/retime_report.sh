#!/usr/bin/env bash
# QoR of register retiming on the public MCNC designs (and the bundled
# examples): per design the clock period, the critical path before the stage
# (period - WNS of the worst clock), after stage 8 with the late retiming on,
# after stage 1 with --post-apl-ble-opts and the early retiming on, the bound
# (the smallest period moving registers can give, from
# bench/retime_bound/vesk_retime_bound on the host's own delays), after / bound,
# the moves tried and kept, and the stage's run time. The settings are the
# defaults plus each stage's enable switch.
# First the bound program checks itself in unit-delay mode (LUT levels).
# Usage: scripts/retime_report.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build}"
fit="$build/tools/vesk_fit/vesk_fit"
bound="$build/bench/vesk_retime_bound"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] && [ -x "$bound" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

# The unit-delay self-check: LUT levels before -> bound.
declare -A unit_expected=([bigkey]="4 3" [diffeq]="8 7" [dsip]="4 3" [s298]="9 9" [tseng]="8 6")
status=0
echo "unit-delay check (LUT levels, before -> bound):"
for d in bigkey diffeq dsip s298 tseng; do
  [ -f "$mcnc/$d.blif" ] || { echo "  $d: not there"; continue; }
  got=$("$bound" "$mcnc/$d.blif" --unit | awk '/ before / { for (i = 1; i < NF; ++i) { if ($i == "before") b = $(i + 1); if ($i == "bound") c = $(i + 1) } print b, c }')
  if [ "$got" = "${unit_expected[$d]}" ]; then verdict=ok; else verdict="FAILED (expected ${unit_expected[$d]})"; status=1; fi
  printf '  %-8s %s -> %s  %s\n' "$d" ${got% *} ${got#* } "$verdict"
done
echo

designs=("$top"/examples/{pipeline,fanout,carry}.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done

stage8=(--stage 8 --set vesk_run_late_retime=on)
stage1=(--stage 1 --post-apl-ble-opts --set vesk_run_early_retime=on)

# "period before after tried kept seconds" of one stage run: the worst clock's
# critical path before and after, the moves summed over the retiming copies.
run() {
  "$fit" "$1" "${@:2}" --set msg_debug_level.VESK::Retime=1 2>&1 | awk '
    /^Num Moves Tried: / { tried += $4 }
    /^Num Moves Succeeded: / { kept += $4 }
    /^stage [0-9]+: done in / { secs = $5 }
    /^  [^ ]+: [0-9]+ ps$/ { period[$1] = $2 }
    /^  [^ ]+: WNS / {
      wb = $3; wa = $6
      if (!(have) || wb < worst_b) { worst_b = wb; clk = $1 }
      if (!(have) || wa < worst_a) worst_a = wa
      have = 1
    }
    END { p = period[clk]; printf "%d %d %d %d %d %s\n", p, p - worst_b, p - worst_a, tried, kept, secs }'
}

printf '%-9s %6s %6s %6s %6s %6s %7s %7s %11s %11s %7s %7s\n' design period before bound after8 after1 \
  "a8/bnd" "a1/bnd" "tried/kept8" "tried/kept1" "time8" "time1"
for design in "${designs[@]}"; do
  name=$(basename "$design" .blif)
  b=$("$bound" "$design" | awk '/ bound / { for (i = 1; i < NF; ++i) if ($i == "bound") print $(i + 1) }')
  read -r p before after8 tried8 kept8 secs8 < <(run "$design" "${stage8[@]}")
  read -r _ _ after1 tried1 kept1 secs1 < <(run "$design" "${stage1[@]}")
  awk -v n="$name" -v p="$p" -v be="$before" -v b="$b" -v a8="$after8" -v a1="$after1" \
      -v t8="$tried8/$kept8" -v t1="$tried1/$kept1" -v s8="$secs8" -v s1="$secs1" 'BEGIN {
    printf "%-9s %6d %6d %6d %6d %6d %7.3f %7.3f %11s %11s %6.1fs %6.1fs\n",
           n, p, be, b, a8, a1, a8 / b, a1 / b, t8, t1, s8, s1 }'
done
echo
echo "settings: defaults; stage 8 adds vesk_run_late_retime=on, stage 1 adds --post-apl-ble-opts and vesk_run_early_retime=on"
exit $status
