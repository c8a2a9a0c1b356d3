#!/usr/bin/env bash
# Cost of the "resyn" trick (bench/bench_resyn_cost.cpp): the list
# "resyn -bob -mi 100" run once at Post Quench in critical-path mode on the
# generated designs of 10^3, 10^4 and 10^5 atoms and on the shared MCNC
# designs, then undone. Per design:
#   tries/acc   tries of the apply engine and the kept ones
#   ms/try      the run's time over its tries, wall clock and process CPU
#               (the machine is shared); with every candidate bounded by the
#               engine's limits it should stay about flat with size
#   cands       drivers expanded and divided; us/cand their time (wall),
#               exp % the expansion's share of it, cand % the candidates'
#               share of the run (the rest is the apply engine's: driver
#               collection, implementing and timing the tries)
#   fn_nodes    BDD nodes of the expanded cone function, mean / largest
#   bound       the largest interval bound a candidate's divisions left,
#               mean / largest
#   hit %       share of the cover table's lookups it answered
# Usage: scripts/resyn_cost_report.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/bench_json.sh"
bench_json 'BM_ResynTrickList'

python3 - "$json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
print(f"{'design':>8} {'atoms':>7} {'tries/acc':>10} {'ms/try':>8} {'cpu':>7} {'cands':>6} {'us/cand':>8} "
      f"{'exp %':>5} {'cand %':>6} {'fn_nodes':>10} {'bound':>10} {'hit %':>6}")
prev = None
for b in runs:
    name = b["name"].split("/")[1]
    if "error_message" in b:
        print(f"{name:>8} skipped: {b['error_message']}")
        continue
    ms = b["ms_per_try"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    cpu = b["cpu_time"] * scale / b["tries"] if b["tries"] else 0
    growth = ""
    if name.isdigit():
        growth = f"   x{ms / prev:.2f} ms/try per decade" if prev else ""
        prev = ms if ms > 0 else None
    print(f"{name:>8} {int(b['atoms']):>7} {int(b['tries']):>5}/{int(b['accepts']):<4} {ms:>8.2f} {cpu:>7.2f} "
          f"{int(b['candidates']):>6} {b['us_per_cand']:>8.0f} {100 * b['expand_share']:>5.0f} {100 * b['cand_share']:>6.0f} "
          f"{b['fn_nodes']:>6.1f}/{int(b['fn_nodes_max']):<3} {b['bound_nodes']:>6.1f}/{int(b['bound_nodes_max']):<3} "
          f"{100 * b['hit_rate']:>6.1f}{growth}")
PY
