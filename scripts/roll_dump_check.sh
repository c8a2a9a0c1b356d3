#!/usr/bin/env bash
# The outside check of the roll trick at stage 8 (vesk_post_quench_tricks=roll)
# on the bundled examples and the public MCNC designs: per design the WNS
# before and after, the LUTs whose pins or mask differ between the stage's
# golden and revised Verilog dumps (written as the device holds them), rolls
# refused because two signals would share a pin, and berkeley-abc's cec
# verdict on the two dumps read by yosys.
# Usage: scripts/roll_dump_check.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
for tool in yosys berkeley-abc; do command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }; done

designs=("$top"/examples/{pipeline,fanout,carry}.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"
luts() { grep '^  VLGO_LUT ' "$1" | sort; }

status=0
printf '%-10s %8s %8s %12s %8s  %s\n' design before after changed_luts refused cec
for design in "${designs[@]}"; do
  name=$(basename "$design" .blif)
  rm -rf "${work:?}"/* && cd "$work"
  out=$("$fit" "$design" --stage 8 --set vesk_post_quench_tricks=roll --set vesk_dump_verilog_for_verification=on \
        --set vesk_roll_verbose=1 --set msg_debug_level.VESK=2 2>&1)
  read -r before after < <(awk '/^  [^ ]+: WNS / { print $3, $6; exit }' <<< "$out")
  changed=$(comm -13 <(luts _golden_*.v) <(luts _revised_*.v) | wc -l)
  refused=$(grep -c '^roll refused: two inputs on' <<< "$out" || true)
  if to_blif _golden_*.v g.blif && to_blif _revised_*.v r.blif &&
     berkeley-abc -c "cec g.blif r.blif" | grep -q "Networks are equivalent"; then
    verdict=equivalent
  else
    verdict="NOT EQUIVALENT"; status=1
  fi
  printf '%-10s %8s %8s %12d %8d  %s\n' "$name" "$before" "$after" "$changed" "$refused" "$verdict"
done
exit $status
