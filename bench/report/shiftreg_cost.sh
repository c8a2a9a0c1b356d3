#!/usr/bin/env bash
# Cost growth of the shift-register pass (bench/bench_shiftreg.cpp) on the
# generated designs of 10^3, 10^4 and 10^5 atoms with delay lines: time per
# listed register per size, and the ratio of the 10^5 run to the 10^3 run in
# time and in registers. About linear when the two ratios are close.
# Usage: bench/report/shiftreg_cost.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/bench_json.sh"
bench_json 'BM_ShiftReg/'

python3 - "$json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
rows = {}
print(f"{'atoms':>8} {'registers':>10} {'converted':>10} {'removed':>8} {'ms':>10} {'us/register':>12}")
for b in runs:
    if b.get("error_occurred"):
        print(f"{b['name']}: {b.get('error_message', 'failed')}")
        continue
    atoms = int(b["name"].split("/")[1])
    ms = b["real_time"] * scale[b["time_unit"]]
    rows[atoms] = (b["registers"], ms)
    print(f"{atoms:>8} {int(b['registers']):>10} {int(b['converted']):>10} {int(b['removed']):>8} {ms:>10.1f} "
          f"{b['us_per_register']:>12.2f}")
if 1000 in rows and 100000 in rows and rows[1000][0] and rows[1000][1]:
    (r1, t1), (r5, t5) = rows[1000], rows[100000]
    print(f"\n10^5 : 10^3  time x{t5 / t1:.1f}, registers x{r5 / r1:.1f}, "
          f"time per register x{(t5 / r5) / (t1 / r1):.2f}")
PY
