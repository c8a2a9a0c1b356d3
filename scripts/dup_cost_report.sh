#!/usr/bin/env bash
# Cost growth of the duplication passes on the generated designs of 10^3,
# 10^4 and 10^5 atoms (bench/bench_dup_cost.cpp, bench/bench_kcluster.cpp):
#   scan     the radius scan of the candidate LABs of one register: time per
#            call and per LAB of the device (it visits every LAB)
#   qdup     one QDUP iteration in distance mode / one full timing update
#   hash     hash-mode grouping of duplicate outputs / one full timing update
#   kcluster k-way clustering of 10^2 to 10^5 points: time per point
# Usage: scripts/dup_cost_report.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/bench_json.sh"
bench_json 'BM_ClusterGenRadiusScan|BM_QdupToFullUpdate|BM_HashGroupingToFullUpdate|BM_kcluster'

python3 - "$json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
def arg(b, i=1): return int(b["name"].split("/")[i])
def us(b):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b["real_time"] * scale

print("radius scan of the candidate LABs (per register)")
print(f"{'atoms':>8} {'labs':>7} {'us/call':>10} {'ns/LAB':>8}")
prev = None
for b in (b for b in runs if b["name"].startswith("BM_ClusterGenRadiusScan/")):
    t = us(b)
    print(f"{arg(b):>8} {int(b['labs']):>7} {t:>10.1f} {1000 * t / b['labs']:>8.1f}"
          + (f"   x{t / prev:.1f} per decade" if prev else ""))
    prev = t

for name, title in (("BM_QdupToFullUpdate", "QDUP iteration (distance mode)"),
                    ("BM_HashGroupingToFullUpdate", "hash-mode grouping with validation")):
    print(f"\n{title} / one full timing update")
    print(f"{'atoms':>8} {'ratio':>8}")
    for b in (b for b in runs if b["name"].startswith(name + "/")):
        print(f"{arg(b):>8} {b['ratio']:>8.3f}")

print("\nk-way clustering: time per point (us)")
print(f"{'points':>8} {'k':>3} {'mode':>4} {'us/point':>9}")
for b in (b for b in runs if b["name"].startswith("BM_kcluster/")):
    n = arg(b)
    print(f"{n:>8} {arg(b, 2):>3} {arg(b, 3):>4} {us(b) / n:>9.3f}")
PY
