#!/usr/bin/env bash
# Useful clock skew in the whole flow. Per design (the MCNC designs, b14 and
# examples/blocks.json) and device (family 28, with and without trait 58;
# blocks.json brings its own): vesk_fit --flow with examples/recipes/skew.ini
# and the skew steps off (vesk_run_post_route_skewopt=off), then with every
# skew recipe: skew.ini with the global step on (flow_call_global_skew_opt=on),
# skew_opt.ini, and skew_opt.ini with the global step on ("skew_opt+g": the
# trick runs under the global-skew RACAD, mode 2); each with the change
# manager on and off
# (vesk_use_vcm, which the other post-route passes read too). Per run the
# routed critical path after routing and at the end of the flow (the clock
# period less the worst final WNS over the clocks, ps), the skew tries and
# kept tries and the clock pins whose setting or row clock changed (the
# stages' lines at the default level), and the reload check: the written
# design loaded again and timed against the run's last stage, and its clock
# settings against the skew value dump (tests/programs/vesk_skew_reload_check).
# With trait 58 and the change manager the outside checks of the Verilog
# dumps of a run on a copy of the design whose registers power up low (a
# moved register with a don't-care power-up has no one start state to
# compare from): yosys, then berkeley-abc cec on the skew-only stages 256 and
# 512 (registers keep their names), and on stage 32, whose in-routing
# retimer moves registers, dsec or else a miter with bmc3 -F 20.
# Usage: scripts/skew_flow_qor.sh [DESIGN ...]   (default: the shared designs and blocks.json)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build}"
fit="$build/tools/vesk_fit/vesk_fit"
reload_check="$build/tests/vesk_skew_reload_check"
shared="$top/../shared/benchmarks"
[ -x "$fit" ] && [ -x "$reload_check" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
tools=yes
command -v yosys > /dev/null && command -v berkeley-abc > /dev/null || tools=no
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

if [ $# -gt 0 ]; then
  designs=()
  for d in "$@"; do designs+=("$(cd "$(dirname "$d")" && pwd)/$(basename "$d")"); done
else
  designs=()
  for d in bigkey diffeq dsip s298 tseng; do designs+=("$shared/mcnc6/$d.blif"); done
  designs+=("$shared/itc99/b14_lut6.blif" "$top/examples/blocks.json")
fi

# "routed final tries kept pins" of one flow's output.
summary() {
  awk '/critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") routed = $(i + 1) }
       /^clocks: / { clocks = 1; next }
       clocks && /^  [^ ]+: [0-9]+ ps$/ { period[$1] = $2; next }
       { clocks = 0 }
       /^stage [0-9]+: done/ { stage = 1 }
       stage && / WNS .* TNS / { w = $6; sub(",", "", w); wns[$1] = w }
       /^Info \(VESK\): .* skews tried, / {
         for (i = 1; i <= NF; ++i) {
           if ($(i + 1) == "skews" && $(i + 2) == "tried,") tries += $i
           if ($(i + 1) == "kept,") kept += $i
           if ($(i + 1) == "clock" && $(i + 2) == "pins") pins += $i
         }
       }
       END {
         final = 0
         for (c in wns) if (period[c] - wns[c] > final) final = period[c] - wns[c]
         printf "%s %s %d %d %d\n", routed ? routed : "-", final ? final : "-", tries, kept, pins
       }' "$1"
}

# The reload check of the run in directory $1: "same", "DIFFERENT" or "no-file".
reload() {
  [ -f "$1/out.json" ] || { echo no-file; return; }
  (cd "$1" && "$fit" out.json --stage 512 --set flow_call_global_skew_opt=off --metrics reload.json > reload.log 2>&1) ||
    { echo no-reload; return; }
  if "$reload_check" "$1/run.json" "$1/reload.json" "$1/out.json" "$1/vesk_dump_skew_values.txt" > "$1/check.log" 2>&1
  then echo same; else echo DIFFERENT; fi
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

printf '%-8s %-5s %-3s %-10s %7s %8s %8s %11s %5s  %-9s %s\n' design trait vcm recipe routed no-skew skew \
  tries/kept pins reload "dumps: s32 s256 s512"
for design in "${designs[@]}"; do
  [ -f "$design" ] || continue
  name=$(basename "${design%.*}")
  traits=("-" 58)
  [ "${design##*.}" = json ] && traits=("file")
  for trait in "${traits[@]}"; do
    args=("$design" --flow)
    [ "$trait" = file ] || args+=(--family 28)
    [ "$trait" = 58 ] && args+=(--device-trait 58)
    dir="$work/$name-$trait"
    for vcm in on off; do
      mkdir -p "$dir/$vcm-off"
      (cd "$dir/$vcm-off" && "$fit" "${args[@]}" --ini "$top/examples/recipes/skew.ini" --set "vesk_use_vcm=$vcm" \
        --set vesk_run_post_route_skewopt=off > run.log 2>&1) || true
      read -r routed off _ _ _ < <(summary "$dir/$vcm-off/run.log")
      for recipe in skew skew_opt skew_opt+g; do
        run="$dir/$vcm-$recipe"
        mkdir -p "$run"
        extra=(--set "vesk_use_vcm=$vcm" --set vesk_skew_flop_value_debug=on)
        [ "$recipe" = skew_opt ] || extra+=(--set flow_call_global_skew_opt=on)
        (cd "$run" && "$fit" "${args[@]}" --ini "$top/examples/recipes/${recipe%+g}.ini" "${extra[@]}" \
          -o out.json --metrics run.json > run.log 2>&1) || true
        read -r _ on tries kept pins < <(summary "$run/run.log")
        dumps=""
        if [ "$trait" != "-" ] && [ "$vcm" = on ] && [ "$recipe" = skew ] && [ "${design##*.}" = blif ]; then
          awk '/^\.latch/ && NF == 6 { $6 = 0 } 1' "$design" > "$run/low.blif"
          (cd "$run" && "$fit" low.blif "${args[@]:1}" --ini "$top/examples/recipes/skew.ini" \
            --set vesk_dump_verilog_for_verification=on > low.log 2>&1) || true
          dumps="$(check "$run" 32 seq) $(check "$run" 256) $(check "$run" 512)"
        fi
        printf '%-8s %-5s %-3s %-10s %7s %8s %8s %11s %5s  %-9s %s\n' "$name" "$trait" "$vcm" "$recipe" "$routed" \
          "$off" "$on" "$tries/$kept" "$pins" "$(reload "$run")" "$dumps"
      done
    done
  done
done
