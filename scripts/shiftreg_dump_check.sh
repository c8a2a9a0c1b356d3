#!/usr/bin/env bash
# The outside check of shift-register conversion on examples/shiftreg.blif
# at stage 1, families 48 and 28: the stage's golden Verilog dump against the
# converted design written by the host Verilog writer with each MLAB column's
# contents read back from its memory-initialisation file (vesk_mif_verilog),
# both read by yosys. Every design output is checked on its own, with only
# the logic it depends on (one converted line, or one bit of a converted
# group with its address columns), so that berkeley-abc's dsec decides.
# Where dsec does not decide within its time limit, the sequential miter
# from power-up with bmc3 to twice the longest line (kept registers
# included) plus 4 frames and sim over 1000 frames give a bound, printed as
# such. Then the same check with write-address bit 0 of one word flipped in
# a file must find a difference. Per family: columns made, each output's
# verdict, and the flipped-file verdict.
# Exit status: 0 when every output is proved equivalent and the flip is
# caught, 2 when some output is only bounded, 1 on a difference or a flip
# not caught.
# Usage: scripts/shiftreg_dump_check.sh   (DSEC_SECONDS: dsec's time limit per
# output, default 600; BMC_SECONDS: bmc3's, default 900)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build}"
fit="$build/tools/vesk_fit/vesk_fit"
mif_verilog="$build/tests/vesk_mif_verilog"
dsec_seconds="${DSEC_SECONDS:-600}"
bmc_seconds="${BMC_SECONDS:-900}"
for program in "$fit" "$mif_verilog"; do [ -x "$program" ] || { echo "build first: $program" >&2; exit 1; }; done
for tool in yosys berkeley-abc; do command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# output_blif DUMP.v OUTPUT OUT.blif: the dump with OUTPUT its only output,
# as a gate-level BLIF (scripts/dump_to_blif.sh's recipe).
output_blif() {
  yosys -q -p "hierarchy -top VESK_VERILOG; proc; async2sync; flatten; \
    delete -output VESK_VERILOG/o:* VESK_VERILOG/o:$2 %d; opt_clean; techmap; opt_clean; dffunmap; \
    abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif $3" "$1"
}

# The names of the dump's outputs.
outputs_of() { sed -n 's/^ *output \\\([^ ]*\) ;$/\1/p' "$1"; }

# check GOLDEN REVISED FRAMES [DSEC_SECONDS]: "dsec" when proved equivalent,
# "bound: ..." when only bounded, else what found a difference.
check() {
  local out seconds=${4:-$dsec_seconds}
  out=$(timeout $((seconds + 60)) berkeley-abc -c "dsec -T $seconds $1 $2" 2>&1 || true)
  if grep -q "Networks are equivalent" <<< "$out"; then echo dsec; return; fi
  if grep -q -e "NOT EQUIVALENT" -e "are not equivalent" <<< "$out"; then echo "dsec: different"; return; fi
  local miter="miter $1 $2; zero"
  out=$(berkeley-abc -c "$miter; bmc3 -F $3 -T $bmc_seconds" 2>&1 || true)
  if grep -q "was asserted" <<< "$out"; then echo "bmc3: $(grep -o 'asserted in frame [0-9]*' <<< "$out")"; return; fi
  local reached=$3
  if ! grep -q -e "No output asserted in $3 frames" -e "Explored all reachable states" <<< "$out"; then
    reached=$(grep -o 'No output asserted in [0-9]* frames' <<< "$out" | grep -o '[0-9]*' || echo 0)
  fi
  out=$(berkeley-abc -c "$miter; sim -F 1000 -W 16" 2>&1 || true)
  if ! grep -q "did not assert the outputs" <<< "$out"; then echo "sim: asserted"; return; fi
  echo "bound: bmc3 $reached of $3 frames, sim 1000"
}

# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

# A difference (1) outranks a bound (2).
status=0
note() { if [ "$1" -eq 1 ] || [ "$status" -eq 0 ]; then status=$1; fi; }
for family in 48 28; do
  rm -rf "${work:?}"/* && cd "$work"
  "$fit" "$top/examples/shiftreg.blif" --family "$family" --stage 1 --post-apl-ble-opts --assign 485=on \
    --set vesk_dump_verilog_for_verification=on --set vesk_shiftreg_debug=on --set msg_debug_level.VESK=2 \
    -o out.json > fit.txt 2>&1
  cols=$(grep -c '^Created mlab ' fit.txt || true)
  longest=$(awk -F'[= ]' '/SHIFTREG FOUND: tap-distance=/ { l = $4 * $6; if (l > m) m = l } END { print m + 0 }' fit.txt)
  frames=$((2 * longest + 4))
  golden=$(ls _golden_1_*.v)
  "$mif_verilog" out.json revised.v
  echo "family $family: $cols columns, bmc3 bound $frames frames"
  while read -r output; do
    # yosys warns about the columns' write strobes; its messages go to yosys.txt.
    output_blif "$golden" "$output" g.blif 2>> yosys.txt
    output_blif revised.v "$output" r.blif 2>> yosys.txt
    verdict=$(check g.blif r.blif "$frames")
    case "$verdict" in dsec) ;; bound:*) note 2 ;; *) note 1 ;; esac
    printf '  %-8s %s\n' "$output" "$verdict"
  done < <(outputs_of "$golden")
  mif=$(find . -name 'vesk_created_mif_*.mif' | sort | head -1)
  awk '/^\t2 :\t/ { n = length($0); d = substr($0, n - 1, 1); $0 = substr($0, 1, n - 2) (d == "0" ? "1" : "0") ";" } { print }' \
    "$mif" > flipped.mif && mv flipped.mif "$mif"
  # The check of the whole design finds the difference within a minute.
  "$mif_verilog" out.json bad.v
  to_blif "$golden" g.blif 2>> yosys.txt
  to_blif bad.v b.blif 2>> yosys.txt
  flipped=$(check g.blif b.blif "$frames" 60)
  case "$flipped" in
    dsec|bound:*) flipped="NOT CAUGHT ($flipped)"; note 1 ;;
    *) flipped="caught: $flipped" ;;
  esac
  printf '  flipped  %s\n' "$flipped"
done
exit $status
