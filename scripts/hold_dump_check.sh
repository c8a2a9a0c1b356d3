#!/usr/bin/env bash
# The outside check of the hold repairs on the bundled examples and the
# public MCNC designs: the hold patch at stage 8 (vesk_run_hold_patch=on) and
# wire-LUT removal after routing at stage 64. Per design and stage the worst
# hold slack before and after, the bypass LUTs added or the wire-LUT inputs
# found and left, and berkeley-abc's cec verdict on the stage's golden and
# revised Verilog dumps read by yosys (registers keep their names: a bypass
# LUT and a removed wire LUT are buffers).
# Usage: scripts/hold_dump_check.sh [MCNC_DIR] [--family 28]   (default ../shared/benchmarks/mcnc6, family 48)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
shift || true
family=("$@")
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
for tool in yosys berkeley-abc; do command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }; done

designs=("$top"/examples/{pipeline,fanout,carry}.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

status=0
printf '%-10s %-6s %6s %6s %-28s  %s\n' design stage h_bef h_aft "what it did" cec
for design in "${designs[@]}"; do
  name=$(basename "$design" .blif)
  for run in "8|vesk_run_hold_patch=on" "64 --route|vesk_wirelut_removal=on"; do
    IFS='|' read -r stage setting <<< "$run"
    rm -rf "${work:?}"/* && cd "$work"
    # shellcheck disable=SC2086
    out=$("$fit" "$design" "${family[@]}" --stage $stage --set "$setting" --set vesk_dump_verilog_for_verification=on \
          --set msg_debug_level.VESK=2 2>&1)
    read -r hb ha < <(awk '/^  hold: worst / { print $3, $6; exit }' <<< "$out")
    did=$(awk '/^total_bypass_lut_added: / { print "bypass LUTs " $2 }
               /periphery input\(s\) behind/ { print "wire-LUT inputs " $2 ", left " $(NF - 1) }' <<< "$out")
    if ! ls _golden_*.v > /dev/null 2>&1; then
      verdict="no dumps"; status=1
    elif to_blif _golden_*.v g.blif && to_blif _revised_*.v r.blif &&
       berkeley-abc -c "cec g.blif r.blif" | grep -q "Networks are equivalent"; then
      verdict=equivalent
    else
      verdict="NOT EQUIVALENT"; status=1
    fi
    printf '%-10s %-6s %6s %6s %-28s  %s\n' "$name" "${stage%% *}" "$hb" "$ha" "$did" "$verdict"
  done
done
exit $status
