#!/usr/bin/env bash
# The outside check of shift-register conversion on examples/shiftreg.blif
# at stage 1, families 48 and 28: the stage's golden Verilog dump against the
# converted design written by the host Verilog writer with each MLAB column's
# contents read back from its memory-initialisation file (vesk_mif_verilog),
# both read by yosys. berkeley-abc's dsec first; where it does not decide,
# the sequential miter from power-up with bmc3 to twice the longest line
# (kept registers included) plus 4 frames and sim over 1000 frames. Then the
# same check with write-address bit 0 of one word flipped in a file must
# fail. Per family: columns made, each verdict, and the flipped-file verdict.
# Usage: scripts/shiftreg_dump_check.sh   (BMC_SECONDS: bmc3's time limit, default 900)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build}"
fit="$build/tools/vesk_fit/vesk_fit"
mif_verilog="$build/tests/vesk_mif_verilog"
bmc_seconds="${BMC_SECONDS:-900}"
for program in "$fit" "$mif_verilog"; do [ -x "$program" ] || { echo "build first: $program" >&2; exit 1; }; done
for tool in yosys berkeley-abc; do command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

# check GOLDEN REVISED FRAMES: prints "dsec", "bmc3+sim" (or "bmc3 to K
# frames (time limit)+sim") when no difference is found, else what found one.
check() {
  local out
  out=$(timeout 120 berkeley-abc -c "dsec -T 60 $1 $2" 2>&1 || true)
  if grep -q "Networks are equivalent" <<< "$out"; then echo dsec; return; fi
  if grep -q -e "NOT EQUIVALENT" -e "are not equivalent" <<< "$out"; then echo "dsec: different"; return; fi
  local miter="miter $1 $2; zero"
  out=$(berkeley-abc -c "$miter; bmc3 -F $3 -T $bmc_seconds" 2>&1 || true)
  if grep -q "was asserted" <<< "$out"; then echo "bmc3: $(grep -o 'Output [0-9]* of miter.*was asserted in frame [0-9]*' <<< "$out")"; return; fi
  local bmc="bmc3"
  if ! grep -q -e "No output asserted in $3 frames" -e "Explored all reachable states" <<< "$out"; then
    bmc="bmc3 to $(grep -o 'No output asserted in [0-9]* frames' <<< "$out" | grep -o '[0-9]*' || echo 0) frames (time limit)"
  fi
  out=$(berkeley-abc -c "$miter; sim -F 1000 -W 16" 2>&1 || true)
  if ! grep -q "did not assert the outputs" <<< "$out"; then echo "sim: asserted"; return; fi
  echo "$bmc+sim"
}

status=0
printf '%-3s %5s %7s  %-40s %s\n' fam cols frames verdict flipped
for family in 48 28; do
  rm -rf "${work:?}"/* && cd "$work"
  "$fit" "$top/examples/shiftreg.blif" --family "$family" --stage 1 --post-apl-ble-opts --assign 485=on \
    --set vesk_dump_verilog_for_verification=on --set vesk_shiftreg_debug=on --set msg_debug_level.VESK=2 \
    -o out.json > fit.txt 2>&1
  cols=$(grep -c '^Created mlab ' fit.txt || true)
  longest=$(awk -F'[= ]' '/SHIFTREG FOUND: tap-distance=/ { l = $4 * $6; if (l > m) m = l } END { print m + 0 }' fit.txt)
  frames=$((2 * longest + 4))
  # yosys warns about the columns' write strobes; its messages go to yosys.txt.
  to_blif _golden_1_*.v g.blif 2> yosys.txt
  "$mif_verilog" out.json r.v && to_blif r.v r.blif 2>> yosys.txt
  verdict=$(check g.blif r.blif "$frames")
  mif=$(find . -name 'vesk_created_mif_*.mif' | sort | head -1)
  awk '/^\t2 :\t/ { n = length($0); d = substr($0, n - 1, 1); $0 = substr($0, 1, n - 2) (d == "0" ? "1" : "0") ";" } { print }' \
    "$mif" > flipped.mif && mv flipped.mif "$mif"
  "$mif_verilog" out.json bad.v && to_blif bad.v bad.blif 2>> yosys.txt
  flipped=$(check g.blif bad.blif "$frames")
  case "$verdict" in dsec|bmc3*+sim) ;; *) status=1 ;; esac
  case "$flipped" in dsec|bmc3*+sim) status=1; flipped="NOT CAUGHT ($flipped)" ;; *) flipped="caught: $flipped" ;; esac
  printf '%-3s %5d %7d  %-40s %s\n' "$family" "$cols" "$frames" "$verdict" "$flipped"
done
exit $status
