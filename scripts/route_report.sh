#!/usr/bin/env bash
# The routing report. Per public MCNC design: the smallest track count that
# routes (bisection below the default, then every count up to 8 above it;
# any of those failing is listed), the route at that count (iterations,
# critical path routed / estimated, critical connections rerouted after
# convergence) and at the default count. Then the generated designs of 10^3,
# 10^4 and 10^5 atoms at the default count: route time (wall and CPU, the
# machine being shared) and its growth per decade.
# Usage: scripts/route_report.sh [MCNC_DIR]     (default ../shared/benchmarks/mcnc6)
#   VESK_ROUTE_REPORT_SIZES="1000 10000"  leaves out the largest generated design.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build}"
report="$build/bench/vesk_route_report"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
sizes="${VESK_ROUTE_REPORT_SIZES:-1000 10000 100000}"
[ -x "$report" ] || { echo "build first: cmake --build build --target vesk_route_report" >&2; exit 1; }

# The value of key $1 in the key=value line $2.
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

printf '%-8s %6s %5s %-12s %6s %13s %8s   %6s %8s %8s\n' design atoms min "fail above" iters "routed/est" rerouted \
  iters route_s "at default"
for d in bigkey diffeq dsip s298 tseng; do
  [ -f "$mcnc/$d.blif" ] || { echo "$d: not there"; continue; }
  lines=$("$report" "$mcnc/$d.blif" --min)
  min=$(sed -n 's/^min_tracks=//p' <<<"$lines")
  at_min=$(grep " routed=1" <<<"$lines" | grep "^tracks=$min " | head -1)
  failing=$(awk -v m="$min" '/ routed=0 / { split($1, t, "="); if (t[2] > m) printf "%s%s", (n++ ? "," : ""), t[2] }' <<<"$lines")
  default=$("$report" "$mcnc/$d.blif" || true)
  printf '%-8s %6s %5s %-12s %6s %6s/%-6s %8s   %6s %8s\n' "$d" "$(field atoms "$at_min")" "$min" "${failing:--}" \
    "$(field iterations "$at_min")" "$(field cpd_routed_ps "$at_min")" "$(field cpd_estimated_ps "$at_min")" \
    "$(field rerouted_critical "$at_min")" "$(field iterations "$default")" "$(field route_s "$default")"
done
echo

printf '%-9s %6s %8s %11s %12s\n' atoms iters route_s route_cpu_s "cpu growth"
previous=""
for n in $sizes; do
  line=$("$report" --generated "$n")
  cpu=$(field route_cpu_s "$line")
  growth=$([ -n "$previous" ] && awk -v a="$cpu" -v b="$previous" 'BEGIN { printf "%.1fx", a / b }' || echo -)
  printf '%-9s %6s %8s %11s %12s\n' "$(field atoms "$line")" "$(field iterations "$line")" "$(field route_s "$line")" \
    "$cpu" "$growth"
  previous=$cpu
done
