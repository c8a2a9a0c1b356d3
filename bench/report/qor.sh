#!/usr/bin/env bash
# QoR report of the optimisation tricks: per trick list and design, vesk_fit
# at one stage with the list, and from its output each clock's WNS before and
# after the stage (the slack of its critical path; path_ps: how much shorter
# the critical path got), atoms created and deleted, tries and accepts of the
# apply engine, and the stage's run time.
# A row of TRICKS is "label|stage|key=value;;key=value..." (each passed with --set).
# Routed rows follow in a second table (see ROUTED below).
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

# The --set arguments of a row's settings in `args`; keys are separated by
# ';;' so that a value may hold spaces and ';'.
set_args() {
  args=()
  while IFS= read -r kv; do if [ -n "$kv" ]; then args+=(--set "$kv"); fi; done < <(printf '%s\n' "${1//;;/$'\n'}")
}

printf '%-8s %-10s %-8s %8s %8s %8s %7s %7s %6s %6s %8s\n' \
  trick design clock wns_bef wns_aft path_ps created deleted tries accepts time_s
for row in "${TRICKS[@]}"; do
  IFS='|' read -r label stage settings <<< "$row"
  set_args "$settings"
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

# Routed rows: each design routed, then a post-route stage with incr_route;
# per configuration a row per clock with the routed critical path, WNS, TNS
# and worst hold slack (all loaded corners) before and after, tries/keeps per
# solution kind (for Resyn and Reroute, with its debug lines on, the tries
# that stopped on the truth-table and placement tests before any
# change-manager call: "no edit"), failed implementations by status and the
# run time. "ok"
# checks that the WNS cost did not fall and the worst hold slack stayed at or
# above the lower of its start value and 0.
# A row of ROUTED is "label|stage|key=value;;key=value...[|vesk_fit arguments]".
ROUTED=(
  "ir|32|vesk_post_route_vimo_tricks=incr_route -vimo;;vesk_incr_route_rotate_and_reroute=off"
  "default|32|vesk_post_route_vimo_tricks=incr_route -vimo"
  "resyn|32|vesk_post_route_vimo_tricks=incr_route -vimo;;vesk_incr_route_rotate_and_reroute=off;;vesk_incr_route_resyn_and_reroute=on;;vesk_incr_route_debug_msg=on"
  "change|32|vesk_post_route_vimo_tricks=incr_route -vimo;;vesk_incr_route_rotate_and_reroute=off;;vesk_incr_route_change_driver=on"
  "almff|32|vesk_post_route_vimo_tricks=incr_route -vimo;;vesk_incr_route_rotate_and_reroute=off;;vesk_enable_alm_ff_only_retime=on"
  "all|32|vesk_post_route_vimo_tricks=incr_route -vimo;;vesk_incr_route_resyn_and_reroute=on;;vesk_incr_route_change_driver=on;;vesk_enable_alm_ff_only_retime=on;;vesk_incr_route_debug_msg=on"
  "s128|128|"
  "skewopt|32|vesk_post_route_vimo_tricks=skew_opt;;vesk_two_round_skew_opt_flow=off;;vesk_run_post_route_skewopt=off|--family 28 --device-trait 58"
)
routed=()
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && routed+=("$mcnc/$d.blif"); done

echo
printf '%-8s %-8s %-6s %6s %6s %6s %6s %7s %7s %5s %5s %-48s %-16s %6s %s\n' \
  config design clock cp_bef cp_aft wns_bef wns_aft tns_bef tns_aft h_bef h_aft "tries/keeps per kind" \
  "fails by status" time_s ok
for row in "${ROUTED[@]}"; do
  IFS='|' read -r label stage settings extra <<< "$row"
  set_args "$settings"
  read -r -a extra_args <<< "${extra:-}"
  for design in "${routed[@]}"; do
    name=$(basename "$design" .blif)
    out="$work/routed-$label-$name.txt"
    (cd "$work" && "$fit" "$design" ${extra_args[@]+"${extra_args[@]}"} --route --stage "$stage" "${args[@]}" \
      --set msg_debug_level.VESK=2 > "$out" 2>&1) || true
    awk -v t="$label" -v n="$name" '
      function kind(text) { sub(/ [0-9]+ \(margin.*/, "", text); return text }
      function abbrev(k) { return k == "Incremental Route" ? "IR" : k == "Rotate and Reroute" ? "RO" : \
                                  k == "Resyn and Reroute" ? "RS" : k == "Change driver" ? "CD" : \
                                  k == "ALM FF Reschedule Forward" ? "AF" : k == "Skew-opt" ? "SK" : k }
      /critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1) }
      /^TRY /                           { k = kind(substr($0, 5)); tries[k]++; if (!(k in keeps)) keeps[k] = 0
                                          rewrite = k == "Resyn and Reroute"; edited = 0 }
      / late arrival/                   { edited = 1 }
      /^(ACCEPT|REJECT) /               { if (rewrite && !edited) unedited++; rewrite = 0 }
      /^ACCEPT /                        { for (k in tries) if (index($0, "ACCEPT " k " ") == 1) keeps[k]++ }
      / : VCM status [0-9]+ /           { for (i = 1; i <= NF; ++i) if ($i == "status") fails[$(i + 1)]++ }
      /^stage [0-9]+: /                 { time = $5 }
      /^  hold: worst /                 { hb = $3; ha = $6 }
      /^  [^ ]+: WNS /                  { sub(":", "", $1); clock[++clocks] = $1; wb[clocks] = $3; wa[clocks] = $6
                                          sub(",", "", wa[clocks]); tb[clocks] = $9; ta[clocks] = $12 }
      END {
        kinds = ""
        for (k in tries) {
          kinds = kinds sprintf("%s %d/%d ", abbrev(k), tries[k], keeps[k])
          if (k == "Resyn and Reroute") kinds = kinds sprintf("(%d no edit) ", unedited)
        }
        f = ""; for (s in fails) f = f sprintf("%s:%d ", s, fails[s])
        if (kinds == "") kinds = "-"; if (f == "") f = "-"
        cost_b = 0; cost_a = 0
        for (i = 1; i <= clocks; i++) { if (wb[i] < 0) cost_b += wb[i]; if (wa[i] < 0) cost_a += wa[i] }
        floor = hb < 0 ? hb : 0
        ok = (cost_a >= cost_b && (hb == "-" || ha + 0 >= floor)) ? "yes" : "NO"
        for (i = 1; i <= clocks; i++)
          printf "%-8s %-8s %-6s %6d %6d %6d %6d %7d %7d %5s %5s %-48s %-16s %6s %s\n", t, n, clock[i], cp,
                 cp - (wa[i] - wb[i]), wb[i], wa[i], tb[i], ta[i], hb, ha, kinds, f, time, ok
        if (clocks == 0) printf "%-8s %-8s failed: see vesk_fit %s\n", t, n, FILENAME
      }' "$out"
  done
done
