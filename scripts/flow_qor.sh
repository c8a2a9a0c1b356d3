#!/usr/bin/env bash
# QoR of the fitter's whole flow (vesk_fit --flow) on the bundled examples,
# the public MCNC designs, ITC'99 b14 and any further BLIF designs given,
# each at the default clock and at 1000 ps: the routed critical path with no
# pass on and with examples/recipes/all.ini (and the estimate the latter had
# before routing), their ratio, the critical path of each after its last stage
# (final), the atoms the passes added, the device's use
# after all.ini (LABs used of all, wires and LAB input lines the routes take),
# the time of the stages and of the host's steps between them, and an
# outside sequential check of the loaded design against the final routed one
# (the Verilog dumps before the first stage and after the last, yosys, then
# berkeley-abc: dsec, else dsec on the pieces before, across and after
# routing, else a miter with bmc3 -F 20; registers power up low on both
# sides). A "-" is a flow that did not route; the last lines name every
# design that routes with no pass on but not after all.ini. Each --set is
# given to the all.ini runs after the recipe (--set vesk_convex_hull_placement=on
# measures the recipe with the pass it leaves off).
# Usage: scripts/flow_qor.sh [--set key=value ...] [MCNC_DIR] [DESIGN.blif ...]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
settings=()
while [ $# -gt 1 ] && [ "$1" = --set ]; do
  settings+=(--set "$2")
  shift 2
done
[ "${1:-}" = --set ] && { echo "--set expects key=value" >&2; exit 1; }
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ $# -gt 0 ] && shift
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"
recipe="$top/examples/recipes/all.ini"

designs=("$top"/examples/{pipeline,fanout,carry}.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done
b14="$top/../shared/benchmarks/itc99/b14_lut6.blif"
[ -f "$b14" ] && designs+=("$b14")
designs+=("$@")
# The default clock, then 1000 ps.
periods=("" 1000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools=yes
command -v yosys >/dev/null && command -v berkeley-abc >/dev/null || tools=no

# "LABs_used/LABs wires% lines%" of the flow's last device-use line.
device_use() {
  awk '/^device use: / { labs = $3 "/" $5; wires = "-"; lines = "-"
         for (i = 1; i < NF; i++) { if ($i == "wires") { wires = $(i + 4); sub(/^\(/, "", wires) }
                                    if ($i == "lines") { lines = $(i + 4); sub(/^\(/, "", lines) } } }
       END { printf "%s %s %s\n", labs ? labs : "-", wires ? wires : "-", lines ? lines : "-" }' "$1"
}

# "routed estimated atoms_loaded atoms_final stage_seconds step_seconds final" of one flow's output.
summary() {
  awk '/critical path [0-9]+ ps routed/ { for (i = 1; i < NF; i++) if ($i == "path") { routed = $(i + 1); estimated = $(i + 4) } }
       /^critical path after stage / { final = $6 }
       /^atoms: / && !loaded { loaded = $2 }
       /^  atoms: / { atoms = $4 }
       /^stage [0-9]+: / { stages += $5 }
       /^  host step / { steps += $(NF - 1) }
       END { printf "%s %s %d %d %.2f %.2f %s\n", routed ? routed : "-", estimated ? estimated : "-", loaded, atoms, stages,
                    steps, final ? final : "-" }' "$1"
}

# The check of the loaded design (before stage 16) against the final one
# (after stage 512). Where dsec leaves the whole flow undecided it may still
# prove the three pieces that chain from one to the other: before routing
# (16 to 1024), across it (1024 to 128) and after it (128 to 512): "dsec-3".
check() {
  local dumps=(_golden_16_VESK_Pre_APL-BLE _revised_1024_VESK_Skew_Based_RACAD
               _golden_128_VESK_Post_Route_Early_ViMo_Device _revised_512_VESK_Post_Route_global_skew-opt)
  [ "$tools" = yes ] || { echo "no-tools"; return; }
  [ -f "$1/${dumps[0]}.v" ] && [ -f "$1/${dumps[3]}.v" ] || { echo "no-dumps"; return; }
  local whole i
  whole=$(dumps_verdict "$1/${dumps[0]}.v" "$1/${dumps[3]}.v" "$1" 120)
  [ "$whole" = dsec ] && { echo dsec; return; }
  for i in 0 1 2; do
    mkdir -p "$1/piece$i"
    [ -f "$1/${dumps[i]}.v" ] && [ -f "$1/${dumps[i + 1]}.v" ] &&
      [ "$(dumps_verdict "$1/${dumps[i]}.v" "$1/${dumps[i + 1]}.v" "$1/piece$i" 120)" = dsec ] ||
      { echo "$whole"; return; }
  done
  echo dsec-3
}

printf '%-14s %8s %8s %8s %8s %8s %6s %6s %9s %6s %6s %8s %8s %-9s\n' design no-pass final all.ini final estimate ratio added \
  LABs wires% lines% stage_s steps_s check
timing=()
lost=()
for design in "${designs[@]}"; do
  for period in "${periods[@]}"; do
    name=$(basename "$design" .blif)${period:+@$period}
    clock=()
    [ -n "$period" ] && clock=(--clock-period "$period")
    dir="$work/$name"
    mkdir -p "$dir"
    "$fit" "$design" "${clock[@]}" --flow > "$dir/none.log" 2>&1 || true
    (cd "$dir" && "$fit" "$design" "${clock[@]}" --flow --ini "$recipe" "${settings[@]}" \
       --set vesk_dump_verilog_for_verification=on > all.log 2>&1) || true
    read -r none _ _ _ _ _ none_final < <(summary "$dir/none.log")
    read -r all estimate loaded final stages steps all_final < <(summary "$dir/all.log")
    read -r labs wires lines < <(device_use "$dir/all.log")
    ratio=$(awk -v a="$all" -v n="$none" 'BEGIN { if (a + 0 > 0 && n + 0 > 0) printf "%.3f", a / n; else print "-" }')
    [ "$none" != "-" ] && [ "$all" = "-" ] && lost+=("$name")
    printf '%-14s %8s %8s %8s %8s %8s %6s %6d %9s %6s %6s %8s %8s %-9s\n' "$name" "$none" "$none_final" "$all" "$all_final" \
      "$estimate" "$ratio" \
      $((final - loaded)) "$labs" "$wires" "$lines" "$stages" "$steps" "$(check "$dir")"
    # Per stage and per host step seconds with all.ini, for the second table.
    timing+=("$(awk -v n="$name" '
        /^stage [0-9]+: / { sub(":", "", $2); t[$2] += $5; if (!($2 in seen)) { order[++k] = $2; seen[$2] = 1 } }
        /^  host step / { sub(":", "", $3); h[$3] += $(NF - 1) }
        END { line = n; for (i = 1; i <= k; i++) line = line sprintf(" %s=%.2f", order[i], t[order[i]]);
              for (s in h) line = line sprintf(" %s=%.2f", s, h[s]); print line }' "$dir/all.log")")
  done
done
echo
if [ ${#lost[@]} -eq 0 ]; then
  echo "every design that routes with no pass on routes after all.ini"
else
  echo "routes with no pass on but not after all.ini: ${lost[*]}"
fi
echo
echo "seconds per stage and per host step with all.ini:"
printf '  %s\n' "${timing[@]}"
