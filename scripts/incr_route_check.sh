#!/usr/bin/env bash
# The outside check of the post-route rewrites on the shared designs: each
# design with every latch's power-up defined (low unless told otherwise; a
# don't-care register has no start state the two sides share), routed, then
# stage 32 with every incr_route solution kind on and the verification dumps,
# once after the in-routing retimer and once with the retimer off. yosys
# reads the golden and revised dumps and berkeley-abc proves them
# sequentially equivalent from power-up (seq_check of dump_to_blif.sh; a
# bounded check without a proof is reported as "bounded" and passes); a
# dump the tools cannot read (a combinational loop, for one) is reported
# apart from one that is not equivalent. Once, a revised dump with a
# complemented LUT in front of a register must fail the check.
# Usage: scripts/incr_route_check.sh [MCNC_DIR] [--family N] [--power-up low|high|mixed]
#   (default ../shared/benchmarks/mcnc6, family 48, low)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="$top/../shared/benchmarks/mcnc6"
[ $# -gt 0 ] && [ "${1#--}" = "$1" ] && { mcnc=$1; shift; }
family=48 power_up=low
while [ $# -gt 0 ]; do
  case $1 in
    --family) family=$2; shift 2 ;;
    --power-up) power_up=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 1 ;;
  esac
done
[ -x "$fit" ] || { echo "build first" >&2; exit 1; }
for tool in yosys berkeley-abc; do command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/dump_to_blif.sh
source "$top/scripts/dump_to_blif.sh"

status=0
broken_checked=0
for d in bigkey diffeq dsip s298 tseng; do
  [ -f "$mcnc/$d.blif" ] || continue
  with_power_ups "$mcnc/$d.blif" "$power_up" > "$work/$d.blif"
  for irtm in on off; do
    dir="$work/$d-$irtm"
    mkdir -p "$dir"
    (cd "$dir" && "$fit" "$work/$d.blif" --family "$family" --route --stage 32 --set "vesk_irtm=$irtm" \
       --set "vesk_post_route_vimo_tricks=incr_route -vimo" \
       --set vesk_incr_route_resyn_and_reroute=on --set vesk_incr_route_change_driver=on \
       --set vesk_enable_alm_ff_only_retime=on --set vesk_dump_verilog_for_verification=on \
       --set msg_debug_level.VESK=2 > log.txt 2>&1) || { echo "$d, retimer $irtm: vesk_fit failed"; status=1; continue; }
    golden=$(ls "$dir"/_golden_*.v) revised=$(ls "$dir"/_revised_*.v)
    kept=$(grep -c '^ACCEPT ' "$dir/log.txt" || true)
    verdict=$(seq_check "$golden" "$revised" "$dir")
    echo "$d, retimer $irtm: $kept kept changes; $verdict"
    case $verdict in equivalent | bounded) passed=1 ;; *) passed=0 status=1 ;; esac
    if [ "$broken_checked" = 0 ] && [ "$passed" = 1 ]; then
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
      mkdir -p "$dir/broken"
      broken=$(seq_check "$golden" "$dir/broken.v" "$dir/broken")
      echo "$d: a broken revised dump: $broken"
      [ "${broken#not equivalent}" != "$broken" ] || status=1
      broken_checked=1
    fi
  done
done
exit $status
