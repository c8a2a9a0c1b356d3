#!/usr/bin/env bash
# Run time of the stages where resynthesis works at a tight clock, where the
# TNS recipe prices divisors for every failing source:
#   post-apl   examples/pipeline.blif, stage 1 with the post-APL-BLE options
#              and the APL flow, 1600 ps
#   all.ini    examples/pipeline.blif on family 28 with
#              examples/recipes/all.ini, stages 16 and 1, 1000 ps
#   flow       examples/pipeline.blif, --flow with all.ini at 1000 ps
#   s298       the MCNC s298 like post-apl at 1500 ps (when the shared
#              designs are there)
# Per run: the seconds of its stages (the sum of the stages' "seconds" in
# --metrics), median, min and max over RUNS runs. With --vs OTHER (another
# build's vesk_fit, e.g. one of an earlier commit) the same runs of OTHER
# follow in turn, with the ratio of the medians and whether the two wrote
# the same design (-o) and the same metrics apart from the times, byte for
# byte.
# Usage: scripts/resyn_stage_report.sh [--runs N] [--vs OTHER_VESK_FIT] [MCNC_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
runs=3
other=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --vs) other="$2"; shift 2 ;;
    *) break ;;
  esac
done
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
[ -z "$other" ] || [ -x "$other" ] || { echo "--vs: $other is not an executable" >&2; exit 1; }

ex="$top/examples"
rows=(
  "post-apl|$ex/pipeline.blif --stage 1 --post-apl-ble-opts --clock-period 1600 --set vesk_run_apl_flow=1"
  "all.ini|$ex/pipeline.blif --family 28 --ini $ex/recipes/all.ini --clock-period 1000 --stage 16 --stage 1"
  "flow|$ex/pipeline.blif --flow --ini $ex/recipes/all.ini --clock-period 1000"
)
[ -f "$mcnc/s298.blif" ] &&
  rows+=("s298|$mcnc/s298.blif --stage 1 --post-apl-ble-opts --clock-period 1500 --set vesk_run_apl_flow=1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs `$2 ARGS` in the scratch folder `$1` (passes write files there); prints
# the seconds of its stages.
stage_seconds() {
  local dir="$1" exe="$2"
  shift 2
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && "$exe" "$@" -o out.json --metrics metrics.json > log.txt 2>&1) ||
    { echo "failed: $exe $*" >&2; tail -3 "$dir/log.txt" >&2; exit 1; }
  python3 -c 'import json, sys; print(sum(s["seconds"] for s in json.load(open(sys.argv[1]))["stages"]))' \
    "$dir/metrics.json"
}

# "median min max" of the numbers on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

if [ -n "$other" ]; then
  printf '%-9s %22s %22s %7s %6s\n' run "seconds (min-max)" "other (min-max)" ratio same
else
  printf '%-9s %22s\n' run "seconds (min-max)"
fi
for row in "${rows[@]}"; do
  IFS='|' read -r name cmd <<< "$row"
  read -r -a args <<< "$cmd"
  : > "$work/this" && : > "$work/that"
  for _ in $(seq "$runs"); do
    stage_seconds "$work/this-run" "$fit" "${args[@]}" >> "$work/this"
    [ -z "$other" ] || stage_seconds "$work/that-run" "$other" "${args[@]}" >> "$work/that"
  done
  read -r med lo hi < <(spread < "$work/this")
  if [ -z "$other" ]; then
    printf '%-9s %22s\n' "$name" "$med ($lo-$hi)"
    continue
  fi
  read -r omed olo ohi < <(spread < "$work/that")
  same=no
  cmp -s "$work/this-run/out.json" "$work/that-run/out.json" &&
    cmp -s <(grep -v '"seconds"' "$work/this-run/metrics.json") <(grep -v '"seconds"' "$work/that-run/metrics.json") &&
    same=yes
  printf '%-9s %22s %22s %7.3f %6s\n' "$name" "$med ($lo-$hi)" "$omed ($olo-$ohi)" \
    "$(awk -v a="$med" -v b="$omed" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$same"
done
