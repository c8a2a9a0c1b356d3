#!/usr/bin/env bash
# QoR of register retiming on the public MCNC designs (and the bundled
# examples).
# First table, per design: the clock period, the critical path before the
# stage (period - WNS of the worst clock), after stage 8 with the late
# retiming on, after stage 8 again with vesk_legal_recover_orig on as well
# ("a8r"), after stage 1 with --post-apl-ble-opts and the early retiming on,
# the bound (the smallest period moving registers can give, from
# bench/retime_bound/vesk_retime_bound on the host's own delays) and each
# result over the bound.
# Second table, per design and stage (defaults plus the stage's enable
# switch): the moves tried and kept, why the others failed (legalisation,
# demux, no timing improvement, anything else), and the stage's run time in ms.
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

# "period before after tried kept legal demux noimp other ms" of one stage
# run: the worst clock's critical path before and after, the moves summed
# over the retiming copies, the failed tries by reason (the move lines are
# printed at level 2 with vesk_rtm_debug_msg), the stage's run time.
run() {
  "$fit" "$1" "${@:2}" --set msg_debug_level.VESK::Retime=2 --set vesk_rtm_debug_msg=on 2>&1 | awk '
    /^Num Moves Tried: / { tried += $4 }
    /^Num Moves Succeeded: / { kept += $4 }
    /^(Fwd|Bwd)Failed(CC)?\[/ {
      if ($0 ~ /legali[sz]e/) legal++
      else if ($0 ~ /[Dd]emux/) demux++
      else if ($0 ~ /Did not improve timing/) noimp++
      else other++
    }
    /^stage [0-9]+: done in / { secs = $5 }
    /^  [^ ]+: [0-9]+ ps$/ { period[$1] = $2 }
    /^  [^ ]+: WNS / {
      wb = $3; wa = $6
      if (!(have) || wb < worst_b) { worst_b = wb; clk = $1 }
      if (!(have) || wa < worst_a) worst_a = wa
      have = 1
    }
    END {
      p = period[clk]
      printf "%d %d %d %d %d %d %d %d %d %d\n", p, p - worst_b, p - worst_a, tried, kept, legal, demux, noimp, other,
             secs * 1000 + 0.5
    }'
}

qor=()
moves=()
for design in "${designs[@]}"; do
  name=$(basename "$design" .blif)
  b=$("$bound" "$design" | awk '/ bound / { for (i = 1; i < NF; ++i) if ($i == "bound") print $(i + 1) }')
  read -r p before after8 tried8 kept8 legal8 demux8 noimp8 other8 ms8 < <(run "$design" "${stage8[@]}")
  read -r _ _ after8r _ _ _ _ _ _ _ < <(run "$design" "${stage8[@]}" --set vesk_legal_recover_orig=on)
  read -r _ _ after1 tried1 kept1 legal1 demux1 noimp1 other1 ms1 < <(run "$design" "${stage1[@]}")
  qor+=("$(awk -v n="$name" -v p="$p" -v be="$before" -v b="$b" -v a8="$after8" -v a8r="$after8r" -v a1="$after1" 'BEGIN {
    printf "%-9s %6d %6d %6d %6d %6d %6d %7.3f %7.3f %7.3f\n", n, p, be, b, a8, a8r, a1, a8 / b, a8r / b, a1 / b }')")
  moves+=("$(printf '%-9s %11s %5d %5d %5d %5d %7d %11s %5d %5d %5d %5d %7d' "$name" "$tried8/$kept8" "$legal8" \
    "$demux8" "$noimp8" "$other8" "$ms8" "$tried1/$kept1" "$legal1" "$demux1" "$noimp1" "$other1" "$ms1")")
done

printf '%-9s %6s %6s %6s %6s %6s %6s %7s %7s %7s\n' design period before bound after8 a8r after1 \
  "a8/bnd" "a8r/bnd" "a1/bnd"
printf '%s\n' "${qor[@]}"
echo
printf '%-9s %11s %5s %5s %5s %5s %7s %11s %5s %5s %5s %5s %7s\n' design "tried/kept8" legal demux noimp other \
  "ms8" "tried/kept1" legal demux noimp other "ms1"
printf '%s\n' "${moves[@]}"
echo
echo "settings: defaults; stage 8 adds vesk_run_late_retime=on, stage 1 adds --post-apl-ble-opts and"
echo "vesk_run_early_retime=on. vesk_legal_recover_orig is off by default, so a forward move whose"
echo "LAB cannot be made legal after the moved register left it fails (\"legal\"); a8r repeats"
echo "stage 8 with vesk_legal_recover_orig=on."
exit $status
