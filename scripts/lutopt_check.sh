#!/usr/bin/env bash
# The outside check of the post-route LUT passes on the shared designs: each
# design routed on families 48 and 28, then stage 32 (rotation, two-LUT
# resynthesis, inverter removal) or stage 128 (the first two) with the
# verification dumps and the in-routing retimer off, so that registers keep
# their names; yosys reads the golden and revised dumps and berkeley-abc's
# cec compares them. Stage 32 runs once more with the retimer on, so that the
# LUT passes work on the design after its moves: the registers it makes have
# other names, so every latch's power-up is defined (all low) and the dumps
# are compared sequentially from power-up (seq_check of dump_to_blif.sh; a
# bounded check without a proof is reported as "bounded" and passes). Per
# run: the passes' statistics lines summed, the WNS cost before and after (it
# must not fall) and the verdict. Once per check, a revised dump with one LUT
# mask complemented must fail it.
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

# run DIR DESIGN FAMILY STAGE IRTM: the stage in DIR, its output in DIR/log.txt.
run() {
  mkdir -p "$1"
  (cd "$1" && "$fit" "$2" --family "$3" --route --stage "$4" --set "vesk_irtm=$5" \
     --set vesk_dump_verilog_for_verification=on --set msg_debug_level.VESK=2 > log.txt 2>&1)
}

# stats LOG: the passes' tries and kept changes, the WNS cost before and after.
stats() {
  awk '/^VM Debug: implement [a-z_]+\([0-9]+\) stats / { k = $4; sub(/\(.*/, "", k); kept[k] += $9; t += $7 }
       /^  [^ ]+: WNS / { sub(",", "", $6); if ($3 < 0) b += $3; if ($6 < 0) a += $6 }
       END { ok = a >= b ? "ok" : "WORSE"
             printf "tries %d kept rot %d resyn %d rminv %d; wns cost %d -> %d %s", t, kept["vesk_lut_rot"],
                    kept["vesk_pr_resyn"], kept["vesk_pr_rminv"], b, a, ok }' "$1"
}

# broken IN.v OUT.v: the dump with its first LUT mask complemented.
broken() {
  python3 - "$1" "$2" <<'PY'
import sys
text = open(sys.argv[1]).read()
at = text.find("MASK(64'h") + 9
text = text[:at] + "".join("%x" % (15 - int(c, 16)) for c in text[at:at + 16]) + text[at + 16:]
open(sys.argv[2], "w").write(text)
PY
}

status=0
cec_broken_checked=0 seq_broken_checked=0
for d in bigkey diffeq dsip s298 tseng; do
  design="$mcnc/$d.blif"
  [ -f "$design" ] || continue
  with_power_ups "$design" low > "$work/$d-low.blif"
  for family in 48 28; do
    for stage in 32 128; do
      dir="$work/$d-$family-$stage"
      run "$dir" "$design" "$family" "$stage" off || { echo "$d/$family/$stage: vesk_fit failed"; status=1; continue; }
      golden=$(ls "$dir"/_golden_*.v) revised=$(ls "$dir"/_revised_*.v)
      to_blif "$golden" "$dir/golden.blif"
      to_blif "$revised" "$dir/revised.blif"
      verdict=$(cec "$dir/golden.blif" "$dir/revised.blif")
      summary=$(stats "$dir/log.txt")
      echo "$d/$family/$stage: $summary; $verdict"
      [ "$verdict" = equivalent ] || status=1
      grep -q "WORSE" <<< "$summary" && status=1
      if [ "$cec_broken_checked" = 0 ]; then
        broken "$revised" "$dir/broken.v"
        to_blif "$dir/broken.v" "$dir/broken.blif"
        verdict=$(cec "$dir/golden.blif" "$dir/broken.blif")
        echo "$d/$family/$stage: a broken revised dump: $verdict"
        [ "$verdict" != equivalent ] || status=1
        cec_broken_checked=1
      fi
    done
    dir="$work/$d-$family-irtm"
    what="$d/$family/32 after the in-routing retimer"
    run "$dir" "$work/$d-low.blif" "$family" 32 on || { echo "$what: vesk_fit failed"; status=1; continue; }
    golden=$(ls "$dir"/_golden_*.v) revised=$(ls "$dir"/_revised_*.v)
    made=$(grep -c "Created VIMO atom" "$dir/log.txt" || true)
    verdict=$(seq_check "$golden" "$revised" "$dir")
    summary=$(stats "$dir/log.txt")
    echo "$what (slot registers made: $made): $summary; $verdict"
    case $verdict in equivalent | bounded) passed=1 ;; *) passed=0 status=1 ;; esac
    grep -q "WORSE" <<< "$summary" && status=1
    if [ "$seq_broken_checked" = 0 ] && [ "$passed" = 1 ]; then
      broken "$revised" "$dir/broken.v"
      mkdir -p "$dir/broken"
      verdict=$(seq_check "$golden" "$dir/broken.v" "$dir/broken")
      echo "$what: a broken revised dump: $verdict"
      [ "${verdict#not equivalent}" != "$verdict" ] || status=1
      seq_broken_checked=1
    fi
  done
done
exit $status
