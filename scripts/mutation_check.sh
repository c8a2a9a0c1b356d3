#!/usr/bin/env bash
# Mutation run: mutants of unit scripts and unit lines, settings files, placed
# and routed design files and BLIF netlists (tests/programs/vesk_mutate.cpp
# makes them; nothing is downloaded), each run through vesk_fit under
# AddressSanitizer and UndefinedBehaviorSanitizer with a time limit, with -o.
# A run is a finding when it crashes, prints a sanitizer report, ends with an
# internal error (status 3), by a signal or by the time limit, or writes a
# design that does not load again or does not write back identically.
# Prints one line per finding and the count of inputs run; each finding's
# inputs, command and output are kept under OUT_DIR/<kind>-<n>/.
#
# Usage: scripts/mutation_check.sh [COUNT] [OUT_DIR]
#   COUNT    mutants per kind (default 100); the kinds are unit (scripts),
#            line (--unit-cmd), ini, design (placed), routed (on families 28
#            and 48, one with copies) and blif
#   OUT_DIR  where findings are kept (default ./mutation_findings)
# Environment: VESK_BUILD_DIR (the sanitizer build, default build-asan, built
# by setup.sh when missing), VESK_MUTATION_KINDS (a subset of the kinds),
# VESK_MUTATION_JOBS (parallel runs, default 4), VESK_MUTATION_TIMEOUT
# (seconds per run, default 120), VESK_MUTATION_FIRST (first mutant number,
# default 0: another range gives other mutants).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$top/build-asan}"
fit="$build/tools/vesk_fit/vesk_fit"
mutate="$build/tests/vesk_mutate"
timeout_s="${VESK_MUTATION_TIMEOUT:-120}"
export UBSAN_OPTIONS=print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"

# One mutant: prepare, run, judge. Called by the script itself in parallel.
if [ "${1:-}" = "--one" ]; then
  work=$2 out=$3 kind=$4 n=$5
  dir="$work/$kind-$n"
  mkdir -p "$dir"
  cd "$dir"
  seed=$((n * 7919 + ${#kind} * 104729))
  pick() { local -a items=("$@"); echo "${items[$((seed % ${#items[@]}))]}"; }
  placed=$(pick "$work/small.json" "$work/pipeline.json" "$work/blocks.json")
  routeds=("$work/small_routed.json" "$work/pipeline_routed.json" "$work/pipeline28_routed.json")
  routed=$(pick "${routeds[@]}")
  args=()
  case $kind in
    unit)
      # A window of the seed script, mutated; on a placed or a routed design.
      lines=$(wc -l < "$work/unit_seed.txt")
      first=$((seed % lines + 1))
      sed -n "${first},$((first + seed % 7 + 2))p" "$work/unit_seed.txt" > base.txt
      if [ $((seed % 3)) -eq 0 ]; then
        design=${routeds[$((seed / 3 % ${#routeds[@]}))]}
        # The family-28 design's copies merged into their originals: stage 32
        # runs its flow twice there, with the merges pending after the first.
        if [ "$design" = "$work/pipeline28_routed.json" ]; then cat "$work/copies28.txt" >> base.txt; fi
        args=("$design" --unit script.txt --stage 32)
      else
        args=("$placed" --unit script.txt --stage 8)
      fi
      "$mutate" text "$seed" base.txt "$work/dictionary.txt" > script.txt || true ;;
    line)
      sed -n "$((seed % $(wc -l < "$work/unit_seed.txt") + 1))p" "$work/unit_seed.txt" > base.txt
      line=$("$mutate" line "$seed" base.txt "$work/dictionary.txt" || true)
      design=$placed; [ $((seed % 2)) -eq 0 ] && design=$routed
      args=("$design" --unit-cmd "$line" --unit-cmd post_report) ;;
    ini)
      "$mutate" text "$seed" "$(pick "$top"/examples/recipes/*.ini "$work/sizes.ini")" > settings.ini || true
      args=("$(pick "$top/examples/small.json" "$top/examples/blocks.json")" --flow --ini settings.ini) ;;
    design)
      "$mutate" json "$seed" "$placed" > design.json || true
      args=(design.json --stage "$(pick 8 1 16 2 1024)") ;;
    routed)
      "$mutate" json "$seed" "$routed" > design.json || true
      args=(design.json --stage "$(pick 32 128 256 64 512)") ;;
    blif)
      "$mutate" text "$seed" "$(pick "$top"/examples/*.blif)" > design.blif || true
      args=(design.blif --stage "$(pick 8 1 16)") ;;
  esac
  printf '%q ' "$fit" "${args[@]}" -o out.json > command.txt
  set +e
  timeout -k 10 "$timeout_s" "$fit" "${args[@]}" -o out.json > log.txt 2>&1
  status=$?
  set -e
  echo "$kind $status" >> "$work/statuses.txt"
  finding=""
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then finding="no end within ${timeout_s} s"
  elif [ $status -gt 128 ]; then finding="signal $((status - 128))"
  elif [ $status -eq 3 ]; then finding="internal error: $(grep -m1 'Internal Error' log.txt || true)"
  elif [ $status -gt 3 ]; then finding="exit status $status"
  elif grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|terminate called|Internal Error' log.txt; then
    finding="sanitizer report: $(grep -m1 -E 'ERROR: (Address|Leak)Sanitizer|runtime error:|terminate called|Internal Error' log.txt)"
  elif [ -f out.json ]; then
    set +e
    timeout -k 10 "$timeout_s" "$fit" out.json -o again.json > reload.txt 2>&1
    reload=$?
    set -e
    if [ $reload -ne 0 ]; then finding="written design does not load again: $(grep -m1 'vesk_fit:' reload.txt || true)"
    elif ! cmp -s out.json again.json; then finding="written design does not write back identically"; fi
  fi
  if [ -n "$finding" ]; then
    mkdir -p "$out/$kind-$n"
    cp -r . "$out/$kind-$n/"
    echo "$kind-$n: $finding" | tr -d '\r' | cut -c1-300
  fi
  [ -n "${VESK_MUTATION_KEEP:-}" ] || rm -rf "$dir"
  exit 0
fi

count="${1:-100}"
out=$(mkdir -p "${2:-mutation_findings}" && cd "${2:-mutation_findings}" && pwd)
kinds="${VESK_MUTATION_KINDS:-unit line ini design routed blif}"
first="${VESK_MUTATION_FIRST:-0}"
if [ ! -x "$fit" ] || [ ! -x "$mutate" ]; then
  VESK_BUILD_DIR="$build" VESK_BUILD_TYPE=Debug \
    VESK_CMAKE_ARGS="-DVESK_SANITIZE=ON ${VESK_CMAKE_ARGS:-}" bash "$top/scripts/setup.sh"
fi

work=$(mktemp -d)
[ -n "${VESK_MUTATION_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
# Seeds: the example designs placed and routed, a script of every command.
cp "$top/examples/small.json" "$top/examples/blocks.json" "$work/"
"$fit" "$top/examples/pipeline.blif" -o "$work/pipeline.json" > /dev/null
"$fit" "$top/examples/small.json" --route -o "$work/small_routed.json" > /dev/null
"$fit" "$top/examples/pipeline.blif" --route -o "$work/pipeline_routed.json" > /dev/null
# Routed on family 28 with copies made before routing ("<name>~DUP").
"$fit" "$top/examples/pipeline.blif" --family 28 --stage 8 --set vesk_post_quench_tricks=dup --route \
  -o "$work/pipeline28_routed.json" > /dev/null
grep -oE '"name": "[^"]*~DUP"' "$work/pipeline28_routed.json" | cut -d'"' -f4 |
  awk '{ copy = $0; sub(/~DUP$/, ""); print "undup " copy " " $0 }' > "$work/copies28.txt"
[ -s "$work/copies28.txt" ] || { echo "no copies in the family-28 routed design" >&2; exit 1; }
# Settings that size work, at their defaults, with the passes they size on.
cat > "$work/sizes.ini" <<'EOF'
vesk_domain_max_iter=20
vesk_skew_max_queue_size=2147483647
vesk_retime_max_queue_size=2147483647
vesk_post_route_max_iteration=2
vesk_post_route_max_unchg_iteration=2
vesk_max_remove_wirelut_iteration=10
vesk_max_patch_stages=3
vesk_qdup_iter=1
vesk_vimo_max_batch_size=12
vesk_vimo_crit_iterations=100
vesk_rtm_legal_max_moves=100
vesk_skew_flop_range=5
vesk_retime_flop_range=5
vesk_run_early_retime=on
vesk_run_late_retime=on
vesk_run_post_route_skewopt=on
vesk_irtm=on
vesk_run_hold_patch=on
vesk_early_hff_dup=on
EOF
printf '1 1 sum\n2.5 1 mix\n1 2 q0\n' > "$work/locs.txt"
printf '1 1 2 1 150\n0 0 0 0 90\n' > "$work/fdi.txt"
sed -e "s|LOCS|$work/locs.txt|; s|FDI|$work/fdi.txt|" > "$work/unit_seed.txt" <<'EOF'
pre_report
run_dup
run_dup only_dup domain 0
run_bdup domain 0
run_resyn
run_rdup only_move
run_hfs_rdup
run_zhd_test dup all
run_zhd_test resyn
run_zhd_test roll
run_retime
dup_one q0
tim_dup sum
resyn_one mix area
roll_one mix
marker get
undup q1 q0
dup_undup q0 2
reg_chain q0 2
marker goto
marker free
tim_connect sum|OUT_9 mix|DATAB
tim_disconnect mix|DATAA
set_lutmask 0x6 mix
set_loc 1 1 sum
anno_ff 100 q2|DATAIN
create_lab_database 4
add_atom_to_lab q2 0 0 1
add_atom_to_lab_loc q1 2 1
check_legal_lab
assign_gid
load_clusters
dump_locs
load_locs LOCS
load_fdi FDI
show_graph
dump_labs
report_timing -npaths 3
check_ble_placement
annotate_ic_delays mix
post_report
EOF
# Replacement words: atom names and their timing nodes' names.
for json in "$work"/small.json "$work"/pipeline.json "$work"/blocks.json "$work"/pipeline28_routed.json; do
  grep -oE '"name": "[^"]*"' "$json" | cut -d'"' -f4
done | sort -u | awk '{ print; print $0 "|OUT_9"; print $0 "|OUT_10"; print $0 "|DATAA"; print $0 "|DATAIN" }' \
  > "$work/dictionary.txt"

findings="$work/findings.txt"
# Kinds take turns, so that a shorter run still covers each of them.
for n in $(seq "$first" $((first + count - 1))); do
  for kind in $kinds; do echo "$kind $n"; done
done | xargs -P "${VESK_MUTATION_JOBS:-4}" -n 2 bash "$0" --one "$work" "$out" | tee "$findings" || true
total=$(( $(echo "$kinds" | wc -w) * count ))
echo "mutation run: $total inputs ($count per kind: $kinds), $(grep -c . "$findings" || true) findings in $out"
# How far the mutants got: status 0 ran, 1 a stage, a host step or the
# routing failed or a unit line was refused, 2 refused.
for kind in $kinds; do
  printf '  %-7s' "$kind"
  for status in 0 1 2; do printf ' status %s: %4d' "$status" "$(grep -c "^$kind $status\$" "$work/statuses.txt" || true)"; done
  echo
done
