#!/usr/bin/env bash
# QoR report of the optimisation tricks: per trick list and design, vesk_fit
# at one stage with the list, and from its output each clock's WNS before and
# after the stage (the slack of its critical path; path_ps: how much shorter
# the critical path got), atoms created and deleted, tries and accepts of the
# apply engine, and the stage's run time.
# A row of TRICKS is "label|stage|key=value;;key=value..." (each passed with --set).
# Usage: bench/report/qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

TRICKS=(
  "resyn|8|vesk_post_quench_tricks=resyn -bob -mi 100"
)

designs=("$top"/examples/{pipeline,fanout,carry}.blif)
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif"); done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-8s %-10s %-8s %8s %8s %8s %7s %7s %6s %6s %8s\n' \
  trick design clock wns_bef wns_aft path_ps created deleted tries accepts time_s
for row in "${TRICKS[@]}"; do
  IFS='|' read -r label stage settings <<< "$row"
  # Keys are separated by ';;' so that a value may hold spaces and ';'.
  args=()
  while IFS= read -r kv; do [ -n "$kv" ] && args+=(--set "$kv"); done < <(printf '%s\n' "${settings//;;/$'\n'}")
  for design in "${designs[@]}"; do
    name=$(basename "$design" .blif)
    out="$work/$label-$name.txt"
    (cd "$work" && "$fit" "$design" --stage "$stage" "${args[@]}" --set msg_debug_level.VESK=2 > "$out" 2>&1) || true
    awk -v t="$label" -v n="$name" '
      /^TRY /                           { tries++ }
      /^ACCEPT /                        { accepts++ }
      /^stage [0-9]+: /                 { time = $5 }
      /^  atoms: /                      { gsub("[(]", "", $5); created = $5; deleted = $7 }
      /^  [^ ]+: WNS /                  { sub(":", "", $1); clock[++clocks] = $1; wb[clocks] = $3; wa[clocks] = $6 }
      END {
        for (i = 1; i <= clocks; i++)
          printf "%-8s %-10s %-8s %8d %8d %8d %7d %7d %6d %6d %8s\n", t, n, clock[i], wb[i], wa[i], wa[i] - wb[i],
                 created, deleted, tries, accepts, time
        if (clocks == 0) printf "%-8s %-10s failed: see vesk_fit %s\n", t, n, FILENAME
      }' "$out"
  done
done
