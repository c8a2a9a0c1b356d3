#!/usr/bin/env bash
# QoR of useful clock skew: per design (loaded on family 28 with the
# four-value trait off, routed), each skew run at its stage, and from its
# output the rows of bench/report/skew_rows.awk (per clock the routed critical
# path, WNS, TNS and worst hold before and after, tries and kept tries, the
# stage's run time).
# A row of RUNS is "label|stage|key=value;;key=value..." (each passed with --set).
# Usage: scripts/skew_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first" >&2; exit 1; }

RUNS=(
  "greedy|256|"
  "greedy_direct|256|vesk_use_vcm=off"
  "global|512|flow_call_global_skew_opt=on;;vesk_use_vcm=off"
)

designs=("$top"/examples/pipeline.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-8s %-8s %-6s %6s %6s %6s %6s %7s %7s %5s %5s %5s %5s %6s %s\n' \
  run design clock cp_bef cp_aft wns_bef wns_aft tns_bef tns_aft h_bef h_aft tries kept time_s ok
for row in "${RUNS[@]}"; do
  IFS='|' read -r label stage settings <<< "$row"
  args=()
  while IFS= read -r kv; do [ -n "$kv" ] && args+=(--set "$kv"); done < <(printf '%s\n' "${settings//;;/$'\n'}")
  for design in "${designs[@]}"; do
    name=$(basename "$design" .blif)
    out="$work/$label-$name.txt"
    (cd "$work" && "$fit" "$design" --family 28 --route --stage "$stage" "${args[@]}" \
      --set msg_debug_level.VESK::SkewOpt=1 > "$out" 2>&1) || true
    awk -v t="$label" -v n="$name" -v s="$stage" -f "$top/bench/report/skew_rows.awk" "$out" | grep -v '^GAIN '
  done
done
