#!/usr/bin/env bash
# The unit tester's pass commands on the benchmark designs: per design, one
# vesk_fit call of stage 8 whose script runs run_dup, run_resyn and run_retime,
# and from its output the stage's WNS before and after, and per pass command
# the slowest clock's fmax (MHz, slow corner) before and after it. A pass
# keeps only improving tries, so no "after" may be below its "before".
# Usage: scripts/unit_qor.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fit="${VESK_BUILD_DIR:-$top/build}/tools/vesk_fit/vesk_fit"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$fit" ] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'run_dup\nrun_resyn\nrun_retime\n' > "$work/unit.txt"

printf '%-8s %9s %9s  %s\n' design wns_bef wns_aft 'pass: fmax before -> after (slow corner, MHz)'
status=0
for design in "$mcnc"/*.blif; do
  name=$(basename "$design" .blif)
  out="$work/$name.txt"
  if ! "$fit" "$design" --unit "$work/unit.txt" --stage 8 --set report_fmax_per_phase=on > "$out" 2>&1; then
    printf '%-8s failed (see below)\n' "$name"; tail -5 "$out"; status=1; continue
  fi
  wns=$(grep -m1 -oE 'WNS -?[0-9]+ ps -> -?[0-9]+ ps' "$out" | grep -oE -- '-?[0-9]+' | tr '\n' ' ')
  summary=$(awk '
    /^CMD: / { cmd = $2 }
    /^(Before|After) / { side = $1; next }
    side != "" && /at slow_85c: / { v = $(NF-1); key = cmd " " side
      if (!(key in f) || v + 0 < f[key] + 0) f[key] = v; next }
    { side = "" }
    END { for (c in f) if (c ~ / Before$/) { p = substr(c, 1, length(c) - 7)
            printf "%s: %s -> %s%s  ", p, f[c], f[p " After"], (f[p " After"] + 0 < f[c] + 0 ? " WORSE" : "") } }' "$out")
  read -r wb wa <<< "$wns"
  printf '%-8s %9s %9s  %s\n' "$name" "$wb" "$wa" "$summary"
  if [[ "$summary" == *WORSE* ]]; then status=1; fi
done
exit $status
