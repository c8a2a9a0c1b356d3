#!/usr/bin/env bash
# The whole flow with each post-route recipe, checked from outside. Per
# recipe (irtm, reschedule, incr_route, pr_mdup, hold_patch), MCNC design,
# family (48, 28), clock period (VESK_PERIODS, default 2000 and 1500 ps) and
# latch power-up (every latch low, high, or a fixed random mix): vesk_fit
# DESIGN --flow --ini R -o out.json with the verification dumps, then
#   loop:   the written design (out.json), loaded again, has no combinational
#           loop the loaded design did not have (the analyser's warnings on
#           loading; a try the loop guard refused keeps nothing, though the
#           log shows the loop it would have closed);
#   32:     the stage-32 golden and revised dumps sequentially equivalent;
#   flow:   the loaded design (the dump before the first stage) against the
#           final one (after the last stage), sequentially from power-up;
#   reload: out.json as the host writes it (vesk_mif_verilog) against the
#           final dump, and loaded again by vesk_fit with the WNS per clock
#           that the last stage reported (the WNS before a stage 512 run on
#           it), and loaded and written again byte for byte.
# A comparison prints "equivalent" (proved), "bounded" (no difference within
# the bounded checks' reach, no proof), "-" when the run gave it nothing to
# compare, or what seq_check (dump_to_blif.sh) found: "dump could not be
# read", "not equivalent (TOOL)". Runs go in parallel under nice (VESK_JOBS,
# default 3).
# Usage: scripts/post_route_flow_check.sh [MCNC_DIR] [RECIPE ...]
#   (default ../shared/benchmarks/mcnc6 and the five recipes)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build}"
fit="$build/tools/vesk_fit/vesk_fit"
writer="$build/tests/vesk_mif_verilog"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ $# -gt 0 ] && shift
recipes=("$@")
[ ${#recipes[@]} -gt 0 ] || recipes=(irtm reschedule incr_route pr_mdup hold_patch)
[ -x "$fit" ] && [ -x "$writer" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
for tool in yosys berkeley-abc; do command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export top fit writer work

# The analyser's combinational-loop warnings while a design loads (before its
# summary), from vesk_fit's output on stdin.
load_loops() { awk '/^design \x27/ { exit } /Combinational loop through/ { n++ } END { print n + 0 }'; }

# One run: its result line "recipe design family period power-up loop 32 flow reload".
one() {
  local recipe=$1 design=$2 family=$3 period=$4 mode=$5 dir log loop stage flow reload golden revised last want got reloaded
  # shellcheck source=scripts/dump_to_blif.sh
  source "$top/scripts/dump_to_blif.sh"
  dir="$work/$recipe-$design-$family-$period-$mode"
  log="$dir/run.log"
  mkdir -p "$dir"
  with_power_ups "$mcnc/$design.blif" "$mode" > "$dir/design.blif"
  if ! (cd "$dir" && nice "$fit" design.blif --family "$family" --clock-period "$period" --flow \
          --ini "$top/examples/recipes/$recipe.ini" -o out.json --set vesk_dump_verilog_for_verification=on > run.log 2>&1); then
    echo "$recipe $design $family $period $mode vesk_fit_failed - - -"
    return
  fi
  reloaded=$(cd "$dir" && nice "$fit" out.json --stage 512 2>&1)
  loop=none
  [ "$(load_loops <<< "$reloaded")" -gt "$(load_loops < "$log")" ] && loop=loop
  golden=$(ls "$dir"/_golden_32_*.v 2> /dev/null | head -1)
  revised=$(ls "$dir"/_revised_32_*.v 2> /dev/null | head -1)
  stage=-
  [ -n "$golden" ] && [ -n "$revised" ] && { mkdir -p "$dir/s32"; stage=$(seq_check "$golden" "$revised" "$dir/s32"); }
  # The flow's first stage is 16, its last 512.
  golden=$(ls "$dir"/_golden_16_*.v 2> /dev/null | head -1)
  last=$(ls "$dir"/_revised_512_*.v 2> /dev/null | head -1)
  [ -n "$golden" ] && [ -n "$last" ] || { echo "$recipe $design $family $period $mode $loop ${stage// /_} no_dumps -"; return; }
  mkdir -p "$dir/flow" "$dir/reload"
  flow=$(seq_check "$golden" "$last" "$dir/flow")
  if "$writer" "$dir/out.json" "$dir/reloaded.v" > /dev/null 2>&1; then
    reload=$(seq_check "$last" "$dir/reloaded.v" "$dir/reload")
    # The WNS per clock the last stage reported, and the reloaded design's.
    want=$(awk '/^  [^ ]+: WNS .* ps -> / { w[$1] = $6 } END { for (c in w) print c, w[c] }' "$log" | sort)
    got=$(awk '/^  [^ ]+: WNS / { print $1, $3 }' <<< "$reloaded" | sort)
    [ "$want" = "$got" ] || reload="$reload; timing differs"
    (cd "$dir" && nice "$fit" out.json -o back.json > /dev/null 2>&1) && cmp -s "$dir/out.json" "$dir/back.json" ||
      reload="$reload; writes back different"
  else
    reload="out.json could not be read"
  fi
  echo "$recipe $design $family $period $mode ${loop// /_} ${stage// /_} ${flow// /_} ${reload// /_}"
}
export -f one load_loops

jobs=()
for recipe in "${recipes[@]}"; do
  for design in bigkey diffeq dsip s298 tseng; do
    [ -f "$mcnc/$design.blif" ] || continue
    for family in 48 28; do
      for period in ${VESK_PERIODS:-2000 1500}; do
        for mode in low high mixed; do jobs+=("$recipe $design $family $period $mode"); done
      done
    done
  done
done
export mcnc
printf '%s\n' "${jobs[@]}" | xargs -P "${VESK_JOBS:-3}" -L 1 bash -c 'one "$@"' _ > "$work/results"

printf '%-10s %-7s %-6s %-6s %-6s %-5s %-12s %-12s %s\n' recipe design family period power loop 32 flow reload
sort "$work/results" |
  awk '{ printf "%-10s %-7s %-6s %-6s %-6s %-5s %-12s %-12s %s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }'
# A bounded verdict is no finding; the summary counts them apart.
bad=$(awk 'function ok(v) { return v == "equivalent" || v == "bounded" }
           $6 != "none" || !(ok($7) || $7 == "-") || !ok($8) || !ok($9)' "$work/results" | wc -l)
bounded=$(awk '$7 == "bounded" || $8 == "bounded" || $9 == "bounded"' "$work/results" | wc -l)
echo "$(wc -l < "$work/results") runs, $bad with a finding, $bounded with a bounded check only"
[ "$bad" = 0 ]
