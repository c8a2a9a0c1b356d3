#!/usr/bin/env bash
# Instructions the router runs (route_design and all it calls, the calling
# thread) on the generated designs, counted by valgrind's callgrind: unlike
# times they do not move with the machine's load. Prints the count per size
# and its growth per decade. Only the route is instrumented (the report
# program starts callgrind's instrumentation around it), so loading and
# placing run at valgrind's plain speed.
# Usage: scripts/route_instructions.sh [ATOMS ...]     (default 1000 10000 100000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build}"
report="$build/bench/vesk_route_report"
[ -x "$report" ] || { echo "build first: cmake --build build --target vesk_route_report" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
[ $# -gt 0 ] || set -- 1000 10000 100000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-9s %6s %16s %8s\n' atoms iters instructions growth
previous=""
for n in "$@"; do
  line=$(valgrind --tool=callgrind --callgrind-out-file="$work/$n.out" --instr-atstart=no --collect-atstart=no \
    --toggle-collect='route_design*' "$report" --generated "$n" 2>/dev/null)
  count=$(callgrind_annotate "$work/$n.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
  iters=$(tr ' ' '\n' <<<"$line" | sed -n 's/^iterations=//p')
  growth=$([ -n "$previous" ] && awk -v a="$count" -v b="$previous" 'BEGIN { printf "%.1fx", a / b }' || echo -)
  printf '%-9s %6s %16s %8s\n' "$n" "$iters" "$count" "$growth"
  previous=$count
done
