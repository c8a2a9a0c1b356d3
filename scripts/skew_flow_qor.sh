#!/usr/bin/env bash
# Useful clock skew in the whole flow: per MCNC design loaded on family 28
# with trait 58, vesk_fit --flow with examples/recipes/skew.ini, once with
# the skew steps off (vesk_run_post_route_skewopt=off) and once on. Per run
# the routed critical path after routing and at the end of the flow (the
# clock period less the worst final WNS over the clocks, ps), the skew tries
# and kept tries of the run with skew, and the outside checks of the Verilog
# dumps of a third run with skew on a copy of the design whose registers
# power up low (a moved register with a don't-care power-up has no one start
# state to compare from): yosys, then berkeley-abc cec on the skew-only
# stages 256 and 512 (registers keep their names), and on stage 32, whose
# in-routing retimer moves registers, dsec or else a miter with bmc3 -F 20.
# Usage: scripts/skew_flow_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
tools=yes
command -v yosys > /dev/null && command -v berkeley-abc > /dev/null || tools=no
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

# "routed final tries kept" of one flow's output.
summary() {
  awk '/critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") routed = $(i + 1) }
       /^clocks: / { clocks = 1; next }
       clocks && /^  [^ ]+: [0-9]+ ps$/ { period[$1] = $2; next }
       { clocks = 0 }
       /^stage [0-9]+: done/ { stage = 1 }
       stage && / WNS .* TNS / { w = $6; sub(",", "", w); wns[$1] = w }
       /^Num Skews Tried: / { tries += $4 }
       /^Num Skews Succeeded: / { kept += $4 }
       END {
         final = 0
         for (c in wns) if (period[c] - wns[c] > final) final = period[c] - wns[c]
         printf "%s %s %d %d\n", routed ? routed : "-", final ? final : "-", tries, kept
       }' "$1"
}

# The verdict on the dumps of stage $2 in directory $1: cec, or with $3 = seq
# the sequential recipe.
check() {
  local golden revised
  cd "$1"  # berkeley-abc leaves files in its directory
  [ "$tools" = yes ] || { echo "no-tools"; return; }
  golden=$(ls "$1"/_golden_"$2"_*.v 2> /dev/null | head -1)
  revised=$(ls "$1"/_revised_"$2"_*.v 2> /dev/null | head -1)
  [ -n "$golden" ] && [ -n "$revised" ] || { echo "no-dumps"; return; }
  to_blif "$golden" "$1/g$2.blif" > /dev/null 2>&1 && to_blif "$revised" "$1/r$2.blif" > /dev/null 2>&1 ||
    { echo "yosys-failed"; return; }
  if [ "${3:-}" != seq ]; then
    berkeley-abc -c "cec $1/g$2.blif $1/r$2.blif" 2>&1 | grep -q "Networks are equivalent" && echo cec || echo DIFFERENT
  elif berkeley-abc -c "dsec -T 120 $1/g$2.blif $1/r$2.blif" 2>&1 | grep -q "Networks are equivalent"; then
    echo dsec
  elif berkeley-abc -c "miter $1/g$2.blif $1/r$2.blif; zero; bmc3 -F 20" 2>&1 | grep -q "No output asserted in 20 frames"; then
    echo bmc3
  else
    echo DIFFERENT
  fi
}

printf '%-8s %7s %8s %8s %11s  %-7s %-7s %-7s\n' design routed no-skew skew tries/kept s32 s256 s512
for d in bigkey diffeq dsip s298 tseng; do
  design="$mcnc/$d.blif"
  [ -f "$design" ] || continue
  dir="$work/$d"
  mkdir -p "$dir"
  args=("$design" --family 28 --device-trait 58 --flow --ini "$top/examples/recipes/skew.ini")
  (cd "$dir" && "$fit" "${args[@]}" --set vesk_run_post_route_skewopt=off > off.log 2>&1) || true
  (cd "$dir" && "$fit" "${args[@]}" --set msg_debug_level.VESK::SkewOpt=1 > on.log 2>&1) || true
  awk '/^\.latch/ && NF == 6 { $6 = 0 } 1' "$design" > "$dir/low.blif"
  (cd "$dir" && "$fit" low.blif "${args[@]:1}" --set vesk_dump_verilog_for_verification=on > low.log 2>&1) || true
  read -r routed off _ _ < <(summary "$dir/off.log")
  read -r _ on tries kept < <(summary "$dir/on.log")
  printf '%-8s %7s %8s %8s %11s  %-7s %-7s %-7s\n' "$d" "$routed" "$off" "$on" "$tries/$kept" \
    "$(check "$dir" 32 seq)" "$(check "$dir" 256)" "$(check "$dir" 512)"
done
