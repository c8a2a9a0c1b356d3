#!/usr/bin/env bash
# QoR of useful clock skew: per design (loaded on family 28 with the
# four-value trait off, routed), each skew run at its stage, and from its
# output per clock the WNS and TNS before and after the stage, the worst hold
# slack before and after, the tries and kept tries, and the stage's run time.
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

printf '%-14s %-9s %-7s %8s %8s %9s %9s %6s %6s %5s %5s %7s\n' \
  run design clock wns_bef wns_aft tns_bef tns_aft hold_b hold_a tries kept time_s
for row in "${RUNS[@]}"; do
  IFS='|' read -r label stage settings <<< "$row"
  args=()
  while IFS= read -r kv; do [ -n "$kv" ] && args+=(--set "$kv"); done < <(printf '%s\n' "${settings//;;/$'\n'}")
  for design in "${designs[@]}"; do
    name=$(basename "$design" .blif)
    out="$work/$label-$name.txt"
    (cd "$work" && "$fit" "$design" --family 28 --route --stage "$stage" "${args[@]}" \
      --set msg_debug_level.VESK::SkewOpt=1 > "$out" 2>&1) || true
    awk -v t="$label" -v n="$name" -v s="$stage" '
      /^Num Skews Tried: /              { tries += $4 }
      /^Num Skews Succeeded: /          { kept += $4 }
      $0 ~ "^stage " s ": done in "     { time = $5; done = 1 }
      done && /^  hold: worst /         { hb = $3; ha = $6 }
      done && / WNS .* TNS /            { c[++k] = $1; wb[k] = $3; wa[k] = $6; tb[k] = $9; ta[k] = $12 }
      END {
        if (!done) { printf "%-14s %-9s failed\n", t, n; exit }
        for (i = 1; i <= k; ++i) {
          sub(":", "", c[i]); sub(",", "", ta[i])
          printf "%-14s %-9s %-7s %8s %8s %9s %9s %6s %6s %5d %5d %7s\n", t, n, c[i], wb[i], wa[i], tb[i], ta[i], hb, ha, tries, kept, time
        }
      }' "$out"
  done
done
