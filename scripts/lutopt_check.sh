#!/usr/bin/env bash
# The outside check of the post-route LUT passes on the shared designs: each
# design routed on families 48 and 28, then stage 32 (rotation, two-LUT
# resynthesis, inverter removal) or stage 128 (the first two) with the
# verification dumps and the in-routing retimer off, so that registers keep
# their names; yosys reads the golden and revised dumps and berkeley-abc's
# cec compares them. Per run: the passes' statistics lines summed, the WNS
# cost before and after (it must not fall) and the verdict. Once, a revised
# dump with one LUT mask complemented must fail the check.
# Usage: scripts/lutopt_check.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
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
cec() {
  berkeley-abc -c "cec $1 $2" | grep -q "Networks are equivalent" && echo equivalent || echo "NOT equivalent"
}

status=0
broken_checked=0
for d in bigkey diffeq dsip s298 tseng; do
  design="$mcnc/$d.blif"
  [ -f "$design" ] || continue
  for family in 48 28; do
    for stage in 32 128; do
      dir="$work/$d-$family-$stage"
      mkdir -p "$dir"
      (cd "$dir" && "$fit" "$design" --family "$family" --route --stage "$stage" --set vesk_irtm=off \
         --set vesk_dump_verilog_for_verification=on --set msg_debug_level.VESK=2 > log.txt 2>&1) \
        || { echo "$d/$family/$stage: vesk_fit failed"; status=1; continue; }
      golden=$(ls "$dir"/_golden_*.v) revised=$(ls "$dir"/_revised_*.v)
      to_blif "$golden" "$dir/golden.blif"
      to_blif "$revised" "$dir/revised.blif"
      verdict=$(cec "$dir/golden.blif" "$dir/revised.blif")
      stats=$(awk '/^VM Debug: implement [a-z_]+\([0-9]+\) stats / { k = $4; sub(/\(.*/, "", k); kept[k] += $9; t += $7 }
                   /^  [^ ]+: WNS / { sub(",", "", $6); if ($3 < 0) b += $3; if ($6 < 0) a += $6 }
                   END { ok = a >= b ? "ok" : "WORSE"
                         printf "tries %d kept rot %d resyn %d rminv %d; wns cost %d -> %d %s", t, kept["vesk_lut_rot"],
                                kept["vesk_pr_resyn"], kept["vesk_pr_rminv"], b, a, ok }' "$dir/log.txt")
      echo "$d/$family/$stage: $stats; $verdict"
      [ "$verdict" = equivalent ] || status=1
      grep -q "WORSE" <<< "$stats" && status=1
      if [ "$broken_checked" = 0 ]; then
        # The check can fail: the first LUT mask of the revised dump complemented.
        python3 - "$revised" "$dir/broken.v" <<'PY'
import sys
text = open(sys.argv[1]).read()
at = text.find("MASK(64'h") + 9
text = text[:at] + "".join("%x" % (15 - int(c, 16)) for c in text[at:at + 16]) + text[at + 16:]
open(sys.argv[2], "w").write(text)
PY
        to_blif "$dir/broken.v" "$dir/broken.blif"
        broken=$(cec "$dir/golden.blif" "$dir/broken.blif")
        echo "$d/$family/$stage: a broken revised dump: $broken"
        [ "$broken" != equivalent ] || status=1
        broken_checked=1
      fi
    done
  done
done
exit $status
