#!/usr/bin/env bash
# Speed of greedy skew on the generated family-28 pipelines of 10^3, 10^4 and
# 10^5 atoms (bench/bench_skew.cpp, at most 50 tries): per design and mode
# the tries and those kept, the time of one try, the first queue's refresh of
# every record (set-up, not in the time per try), the full refreshes after
# kept tries that changed the WNS (in the time per try, also shown on their
# own), and without the change manager the measurement of the clock-delay
# settings over one full timing update of the same design; then how much the
# time of one try grows from the smallest to the largest design, in the first
# timed pass and in the best of the passes that replay it. Aims:
# measurement within 6x of a full update, the time of a try growing by at
# most 3x.
# Usage: bench/report/skew_perf.sh [benchmark filter] (default: all six)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
filter="${1:-BM_skew_greedy_step}"
source "$top/scripts/bench_json.sh"
bench_json "$filter"

jq -r '
  def f(x; scale): if x == null then "-" else (x / scale * 100 | round / 100 | tostring) end;
  ["design", "mode", "atoms", "tries", "kept", "ms/try", "best ms/try (passes)", "queue set-up ms", "full refreshes", "full refresh ms",
   "full update ms", "measurement ms", "measurement/full"],
  (.benchmarks[] | select(.error_occurred | not) | (.name | split("/")) as $n |
    [$n[2], $n[1], (.atoms | tostring), (.loop_tries | tostring), (.loop_kept // "-" | tostring), f(.us_per_try; 1000),
     "\(f(.best_us_per_try; 1000)) (\(.timed_passes // "-"))", f(.queue_setup_us; 1000), (.full_refreshes // "-" | tostring), f(.full_refresh_us; 1000),
     f(.full_timing_us; 1000), f(.measurement_us; 1000), f(.measurement_per_full_update; 1)]) | @tsv' "$json" |
  column -t -s $'\t'

echo
jq -r '
  [.benchmarks[] | select(.error_occurred | not) | select(.loop_tries > 0)] | group_by(.name | split("/")[1])[] |
  (sort_by(.atoms)) as $b | select(($b | length) > 1) |
  def growth(x): (($b[-1] | x) / ($b[0] | x) * 10 | round) / 10;
  "\($b[0].name | split("/")[1]): time per try grows \(growth(.us_per_try))x (first pass), \(growth(.best_us_per_try))x (best pass) from \($b[0].atoms) to \($b[-1].atoms) atoms"' "$json"
