#!/usr/bin/env bash
# The outside check of the incr_route trick on the shared designs: each
# design routed, stage 32 with every solution kind on and the verification
# dumps; yosys reads the golden and revised dumps and berkeley-abc proves
# them sequentially equivalent (dsec, else a miter from power-up through
# bmc3 for 20 frames and 1000 random frames of sim). Once, a revised dump
# with a complemented LUT in front of a register must fail the check.
# Usage: scripts/incr_route_check.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first" >&2; exit 1; }
for tool in yosys berkeley-abc; do command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

# "equivalent" or what the tools said.
seq_check() {
  local dsec
  dsec=$(berkeley-abc -c "dsec -T 60 $1 $2")
  if grep -q "Networks are equivalent" <<< "$dsec"; then echo equivalent; return; fi
  if grep -qi "not equivalent" <<< "$dsec"; then echo "dsec: not equivalent"; return; fi
  local bmc sim
  bmc=$(berkeley-abc -c "miter $1 $2; zero; bmc3 -F 20")
  if ! grep -Eq "No output asserted in 20 frames|Explored all reachable states" <<< "$bmc" \
     || grep -q "was asserted" <<< "$bmc"; then echo "bmc3: asserted"; return; fi
  sim=$(berkeley-abc -c "miter $1 $2; zero; sim -F 1000 -W 16")
  grep -q "did not assert the outputs" <<< "$sim" && echo equivalent || echo "sim: asserted"
}

status=0
broken_checked=0
for d in bigkey diffeq dsip s298 tseng; do
  design="$mcnc/$d.blif"
  [ -f "$design" ] || continue
  dir="$work/$d"
  mkdir -p "$dir"
  (cd "$dir" && "$fit" "$design" --route --stage 32 --set "vesk_post_route_vimo_tricks=incr_route -vimo" \
     --set vesk_incr_route_resyn_and_reroute=on --set vesk_incr_route_change_driver=on \
     --set vesk_enable_alm_ff_only_retime=on --set vesk_dump_verilog_for_verification=on \
     --set msg_debug_level.VESK=2 > log.txt 2>&1) || { echo "$d: vesk_fit failed"; status=1; continue; }
  golden=$(ls "$dir"/_golden_*.v) revised=$(ls "$dir"/_revised_*.v)
  to_blif "$golden" "$dir/golden.blif"
  to_blif "$revised" "$dir/revised.blif"
  kept=$(grep -c '^ACCEPT ' "$dir/log.txt" || true)
  verdict=$(seq_check "$dir/golden.blif" "$dir/revised.blif")
  echo "$d: $kept kept changes; $verdict"
  [ "$verdict" = equivalent ] || status=1
  if [ "$broken_checked" = 0 ]; then
    # The check can fail: the LUT in front of the first register, complemented.
    python3 - "$revised" "$dir/broken.v" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for m in re.finditer(r"always @\(posedge \S+ \) \S+ +<= (\S+) ;", text):
    z = text.find(".Z(" + m.group(1) + " ))")
    if z < 0: continue
    at = text.rfind("MASK(64'h", 0, z) + 9
    text = text[:at] + "".join("%x" % (15 - int(c, 16)) for c in text[at:at + 16]) + text[at + 16:]
    break
open(sys.argv[2], "w").write(text)
PY
    to_blif "$dir/broken.v" "$dir/broken.blif"
    broken=$(seq_check "$dir/golden.blif" "$dir/broken.blif")
    echo "$d: a broken revised dump: $broken"
    [ "$broken" != equivalent ] || status=1
    broken_checked=1
  fi
done
exit $status
