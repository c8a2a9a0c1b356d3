#!/usr/bin/env bash
# QoR of DSP register unpacking in the whole flow (vesk_fit --flow) on
# examples/dsp_mac.blif at 1600 ps, families 48 and 28: the routed critical
# path without the pass and with examples/recipes/regpack.ini, once with the
# register-packing engine and once with the in-house flow
# (vesk_regpack_use_new_flow=off); the blocks unpacked at stage 1, the
# unpackings kept after routing, and an outside sequential check of the
# loaded design against the final routed one (the Verilog dumps before the
# first stage and after the last, yosys, then berkeley-abc: dsec, else a
# miter with bmc3 over 20 frames, printed as "bmc3", a bound).
# Usage: scripts/regpack_qor.sh [PERIOD_PS]   (default 1600)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
period="${1:-1600}"
design="$top/examples/dsp_mac.blif"
recipe="$top/examples/recipes/regpack.ini"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools=yes
command -v yosys >/dev/null && command -v berkeley-abc >/dev/null || tools=no

# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

routed() { grep -o 'critical path [0-9]* ps routed' "$1" | tail -1 | grep -o '[0-9]*' || echo -; }

# The loaded design (before stage 16) against the final one (after stage 512).
check() {
  local golden revised
  [ "$tools" = yes ] || { echo "no-tools"; return; }
  golden=$(ls "$1"/_golden_16_*.v 2>/dev/null | head -1)
  revised=$(ls "$1"/_revised_512_*.v 2>/dev/null | head -1)
  [ -n "$golden" ] && [ -n "$revised" ] || { echo "no-dumps"; return; }
  dumps_verdict "$golden" "$revised" "$1" 300
}

printf '%-3s %-8s %9s %9s %7s %-22s %5s  %s\n' fam flow no-pass regpack ratio "stage 1 unpacked" kept check
status=0
for family in 48 28; do
  base="$work/base$family"
  mkdir -p "$base"
  "$fit" "$design" --family "$family" --clock-period "$period" --flow > "$base/fit.txt" 2>&1 || true
  none=$(routed "$base/fit.txt")
  for flow in engine in-house; do
    dir="$work/$flow$family"
    mkdir -p "$dir"
    extra=()
    [ "$flow" = in-house ] && extra=(--set vesk_regpack_use_new_flow=off)
    (cd "$dir" && "$fit" "$design" --family "$family" --clock-period "$period" --flow --ini "$recipe" "${extra[@]}" \
      --set vesk_dump_verilog_for_verification=on --set msg_debug_level.VESK=2 > fit.txt 2>&1) || true
    with=$(routed "$dir/fit.txt")
    ratio=$(awk -v a="$with" -v n="$none" 'BEGIN { if (a + 0 > 0 && n + 0 > 0) printf "%.3f", a / n; else print "-" }')
    unpacked=$(grep -o 'Unpacked [0-9]* DSPs out of [0-9]* candidates' "$dir/fit.txt" | head -1 |
      awk '{ print $2 " of " $6 " candidates" }')
    kept=$(grep -c 'ACCEPT Post-route DSP unpack' "$dir/fit.txt" || true)
    verdict=$(check "$dir")
    [ "$verdict" = dsec ] || status=1
    printf '%-3s %-8s %9s %9s %7s %-22s %5s  %s\n' "$family" "$flow" "$none" "$with" "$ratio" "${unpacked:--}" "$kept" \
      "$verdict"
  done
done
exit $status
