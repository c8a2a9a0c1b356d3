#!/usr/bin/env bash
# Cost growth of the register-packing pass (engine flow) on the generated
# designs of 10^3, 10^4 and 10^5 atoms with one DSP block per 500 atoms
# between LUT logic (bench/bench_regpack.cpp): seconds of one run on the
# timed design, the atoms it changed, the time per atom plus DSP and against
# one full timing update of the same design; "ratio" is the time at 10^5
# atoms over the time at 10^3, next to the ratio of atoms plus DSPs.
# Usage: scripts/regpack_cost_report.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/bench_json.sh"
bench_json 'BM_RegpackPass'

python3 - "$json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
print(f"{'atoms':>8} {'DSPs':>5} {'changed':>8} {'ms/run':>9} {'us/(atom+DSP)':>14} {'run/full timing':>16}")
for b in runs:
    size = b["atoms"] + b["dsps"]
    print(f"{int(b['atoms']):>8} {int(b['dsps']):>5} {int(b['changed_atoms']):>8} {1e3 * b['seconds']:>9.2f}"
          f" {1e6 * b['seconds'] / size:>14.3f} {b['seconds'] / b['full_update_seconds']:>16.2f}")
if len(runs) >= 2:
    first, last = runs[0], runs[-1]
    size = lambda b: b["atoms"] + b["dsps"]
    print(f"\nratio {int(last['atoms'])} : {int(first['atoms'])} atoms: time x{last['seconds'] / first['seconds']:.1f}, "
          f"atoms plus DSPs x{size(last) / size(first):.1f}")
PY
