#!/usr/bin/env bash
# The register reschedules in the whole flow: per MCNC design on family 48
# and on family 28, vesk_fit --flow with examples/recipes/reschedule.ini (the
# in-routing retimer, then incr_route at stage 32). Per clock the routed
# critical path before and after stage 32 (the routed path less the slack
# each stage gained), the worst hold slack, tries/keeps of the reschedule
# kinds (RB backward, RF forward, LB LAB input port merge), and an outside
# sequential check of the stage's Verilog dumps (yosys, then berkeley-abc:
# dsec, else a miter with bmc3 -F 20) in two more runs where every register
# was given a defined power-up first: low, and a random mix.
# Usage: scripts/reschedule_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
source "$top/scripts/dump_to_blif.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools=yes
command -v yosys >/dev/null && command -v berkeley-abc >/dev/null || tools=no

# The stage-32 dumps of a run compared.
check() {
  local golden revised
  [ "$tools" = yes ] || { echo "no-tools"; return; }
  golden=$(ls "$1"/_golden_32_*.v 2>/dev/null | head -1)
  revised=$(ls "$1"/_revised_32_*.v 2>/dev/null | head -1)
  [ -n "$golden" ] && [ -n "$revised" ] || { echo "no-dumps"; return; }
  dumps_verdict "$golden" "$revised" "$1"
}

# The design with every latch's initial value defined: low, or a random mix.
defined() {
  awk -v mode="$2" 'BEGIN { srand(37) }
    /^\.latch/ { $NF = mode == "low" ? 0 : int(rand() * 2) } { print }' "$1"
}

# One flow run of `design` on `family` in directory `dir`.
run() {
  mkdir -p "$3"
  (cd "$3" && "$fit" "$1" --family "$2" --flow --ini "$top/examples/recipes/reschedule.ini" \
    --set msg_debug_level.VESK=2 --set vesk_dump_verilog_for_verification=on > run.log 2>&1) || true
}

printf '%-7s %-8s %-6s %6s %6s %6s %6s %-24s %-6s %s\n' family design clock cp_bef cp_aft h_bef h_aft "tries/keeps" low mix
for family in 48 28; do
  for d in bigkey diffeq dsip s298 tseng; do
    [ -f "$mcnc/$d.blif" ] || continue
    dir="$work/$family-$d"
    run "$mcnc/$d.blif" "$family" "$dir"
    checks=""
    for mode in low mix; do
      defined "$mcnc/$d.blif" "$mode" > "$work/$d-$mode.blif"
      run "$work/$d-$mode.blif" "$family" "$dir-$mode"
      checks="$checks $(check "$dir-$mode")"
    done
    awk -v f="$family" -v n="$d" -v c="$checks" '
      function abbrev(k) { return k == "Reschedule Backward" ? "RB" : k == "Reschedule Forward" ? "RF" : "LB" }
      /critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1); routed_seen = 1; next }
      /^stage [0-9]+: / { stage = $2 }
      /^  [^ ]+: WNS / && routed_seen { sub(":", "", $1); w = $6; sub(",", "", w)
                                        if (!($1 in start)) { start[$1] = $3; order[++k] = $1 }
                                        if (stage == "32:") { bef[$1] = $3; aft[$1] = w } }
      /^  hold: worst / && stage == "32:" { hb = $3; ha = $6 }
      /^TRY Re(schedule|route and Reschedule)/ { k2 = $0; sub(/^TRY /, "", k2); sub(/ [0-9]+ \(margin.*/, "", k2); t[abbrev(k2)]++ }
      /^ACCEPT Re(schedule|route and Reschedule)/ { k2 = $0; sub(/^ACCEPT /, "", k2); sub(/  Local.*/, "", k2); a[abbrev(k2)]++ }
      END {
        kinds = ""; for (x in t) kinds = kinds sprintf("%s %d/%d ", x, t[x], a[x] + 0); if (kinds == "") kinds = "-"
        split(c, v, " ")
        for (i = 1; i <= k; ++i) { cl = order[i]
          printf "%-7s %-8s %-6s %6d %6d %6s %6s %-24s %-6s %s\n", f, n, cl, cp - (bef[cl] - start[cl]),
                 cp - (aft[cl] - start[cl]), hb, ha, kinds, v[1], v[2] }
        if (k == 0) printf "%-7s %-8s failed\n", f, n
      }' "$dir/run.log"
  done
done
echo "cp_aft never above cp_bef and h_aft at or above min(h_bef, 0) is the target; low, mix: the stage's dumps"
echo "are sequentially equivalent (dsec or bmc3) with every register powering up low, or as a random mix."
