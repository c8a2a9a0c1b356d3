#!/usr/bin/env bash
# QoR report of the in-routing retimer: per design, vesk_fit routes the design
# and runs stage 32 with the retimer alone (examples/recipes/irtm.ini disables
# every other post-route step), and from its output: each clock's routed critical
# path (period minus WNS) and TNS before and after, the worst hold slack,
# atoms created and deleted, the retimer's tries and accepted moves, the
# stage's run time, and the failure reasons of the moves that could not be
# planned.
# The repairs: hold repairs tried and passed, setup neighbours queued, LUTs
# placed (inverters around flipped registers and buffers).
# With IRTM_QOR_FLOW=1 the whole flow runs instead (--flow with
# examples/recipes/irtm.ini) and the figures are those of its stage 32.
# IRTM_QOR_POWER_UP=low gives every register a defined low power-up first.
# Usage: bench/report/irtm_qor.sh [MCNC_DIR] [extra vesk_fit arguments...]
#        (default ../shared/benchmarks/mcnc6; e.g. --set vesk_vimo_inner_loop=3,
#        --family 28)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
shift || true
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

designs=("$top"/examples/pipeline.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-9s %-7s %7s %7s %7s %9s %9s %6s %6s %7s %7s %5s %7s %5s %6s %6s %4s %7s\n' \
  design clock path_b path_a gain_% tns_bef tns_aft hold_b hold_a created deleted tries accepts holds passed chains luts time_s
for design in "${designs[@]}"; do
  name=$(basename "$design" .blif)
  out="$work/$name.txt"
  if [ "${IRTM_QOR_POWER_UP:-}" = low ]; then
    sed -E 's/^(\.latch\s+.*\s)[0-3]\s*$/\10/' "$design" > "$work/$name.blif"
    design="$work/$name.blif"
  fi
  run=(--route --stage 32 --ini "$top/examples/recipes/irtm.ini")
  [ "${IRTM_QOR_FLOW:-0}" = 1 ] && run=(--flow --ini "$top/examples/recipes/irtm.ini")
  (cd "$work" && "$fit" "$design" "${run[@]}" --set msg_debug_level.VESK=2 "$@" > "$out" 2>&1) || true
  awk -v n="$name" '
    /^clocks: /                       { in_clocks = 1; next }
    in_clocks && /^  [^ ]+: [0-9]+ ps$/ { c = $1; sub(":", "", c); period[c] = $2; next }
    { in_clocks = 0 }
    # What a stage logs comes before its "stage N:" line; its figures after.
    /^stage [0-9]+: / && $2 != "32:"  { if (!done) { tries = accepts = holds = passed = chains = luts = 0; delete reasons }
                                        at32 = 0; next }
    /^stage 32: /                     { time = $5; at32 = done = 1; next }
    done && !at32                     { next }
    /\] Rtm\[/                        { tries++; if ($0 ~ /\(HOLD\)/) holds++ }
    /hold fix PASSED/                 { passed++ }
    /Added setup degrading ff/        { chains++ }
    /Assigned location centred/       { luts++ }
    /Accepted Moves      : /          { accepts += $(NF - 1) }
    /Failed reason: /                 { r = $0; sub(/.*Failed reason: /, "", r); sub(/ at .*/, "", r); reasons[r]++ }
    /^  hold: worst /                 { hb = $3; ha = $6 }
    /^  atoms: /                      { gsub("[(]", "", $5); created = $5; deleted = $7 }
    /^  [^ ]+: WNS /                  { if (!at32) next; sub(":", "", $1); clock[++clocks] = $1; wb[clocks] = $3;
                                        wa[clocks] = $6; tb[clocks] = $9; ta[clocks] = $12 }
    END {
      for (i = 1; i <= clocks; i++) {
        p = period[clock[i]]
        pb = p - wb[i]; pa = p - wa[i]
        printf "%-9s %-7s %7d %7d %7.2f %9d %9d %6d %6d %7d %7d %5d %7d %5d %6d %6d %4d %7s\n", n, clock[i], pb,
               pa, 100.0 * (pb - pa) / pb, tb[i], ta[i], hb, ha, created, deleted, tries, accepts, holds, passed,
               chains, luts, time
      }
      if (clocks == 0) printf "%-9s failed: see vesk_fit %s\n", n, FILENAME
      line = ""
      for (r in reasons) line = line sprintf("  %s: %d", r, reasons[r])
      if (line != "") printf "%-9s failed plans:%s\n", n, line
    }' "$out"
done
