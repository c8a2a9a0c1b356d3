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
  "skewopt|32|vesk_post_route_vimo_tricks=skew_opt;;vesk_two_round_skew_opt_flow=off|--family 28 --device-trait 58"
)
routed=()
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && routed+=("$mcnc/$d.blif"); done

echo
printf '%-10s %-8s %-6s %6s %6s %6s %6s %7s %7s %5s %5s %-48s %-16s %6s %s\n' \
  config design clock cp_bef cp_aft wns_bef wns_aft tns_bef tns_aft h_bef h_aft "tries/keeps per kind" \
  "fails by status" time_s ok
# One routed row: `label` at `stage`, the --set arguments in `args`, further
# vesk_fit arguments in `extra`, over every routed design.
routed_rows() {
  for design in "${routed[@]}"; do
    name=$(basename "$design" .blif)
    out="$work/routed-$label-$name.txt"
    (cd "$work" && "$fit" "$design" --route --stage "$stage" "${extra[@]}" "${args[@]}" --set msg_debug_level.VESK=2 \
      > "$out" 2>&1) || true
    awk -v t="$label" -v n="$name" '
      function kind(text) { sub(/ [0-9]+ \(margin.*/, "", text); return text }
      function abbrev(k) { return k == "Incremental Route" ? "IR" : k == "Rotate and Reroute" ? "RO" : \
                                  k == "Resyn and Reroute" ? "RS" : k == "Change driver" ? "CD" : \
                                  k == "ALM FF Reschedule Forward" ? "AF" : \
                                  k == "Post-Route Move and Duplicate" ? "PA" : \
                                  k == "Post-Route Duplication to ViMo" ? "VD" : k == "Post-Route Move to ViMo" ? "VM" : \
                                  k == "Post-Route Dup to ALM register" ? "AD" : k == "Post-Route ALM Rotation" ? "AR" : \
                                  k == "Skew-opt" ? "SK" : k == "Reschedule Backward" ? "RB" : \
                                  k == "Reschedule Forward" ? "RF" : \
                                  k == "Reroute and Reschedule LAB ViMo Backward" ? "LB" : k }
      /critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1) }
      /^TRY /                           { k = kind(substr($0, 5)); tries[k]++; if (!(k in keeps)) keeps[k] = 0
                                          rewrite = k == "Resyn and Reroute"; edited = 0 }
      / late arrival/                   { edited = 1 }
      /^(ACCEPT|REJECT) /               { if (rewrite && !edited) unedited++; rewrite = 0 }
      /^ACCEPT /                        { for (k in tries) if (index($0, "ACCEPT " k " ") == 1) keeps[k]++ }
      / : VCM status [0-9]+ /           { for (i = 1; i <= NF; ++i) if ($i == "status") fails[$(i + 1)]++ }
      /VCM Implement Failed for Lab at/ { t2 = $0; sub(/.*\) = /, "", t2); fails[t2]++ }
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
          printf "%-10s %-8s %-6s %6d %6d %6d %6d %7d %7d %5s %5s %-48s %-16s %6s %s\n", t, n, clock[i], cp,
                 cp - (wa[i] - wb[i]), wb[i], wa[i], tb[i], ta[i], hb, ha, kinds, f, time, ok
        if (clocks == 0) printf "%-10s %-8s failed: see vesk_fit %s\n", t, n, FILENAME
      }' "$out"
  done
}

for row in "${ROUTED[@]}"; do
  IFS='|' read -r label stage settings extra_text <<< "$row"
  set_args "$settings"
  read -r -a extra <<< "${extra_text:-}"
  routed_rows
done

# Hold repair rows: per design (family 48) the hold patch alone at stage 8,
# wire-LUT removal alone after routing (stage 64) and "bypass_remove" after
# the in-routing retimer (stage 32). Per row the worst hold slack and the WNS
# cost (all clocks, all loaded corners) before and after, what the pass did,
# and its run time. hold patch: bypass LUTs added and, from its debug line,
# what stopped it (inputs within the hold margin / above the root margin,
# sources above the hold margin / short of the gap, loads beyond the delta,
# insertions undone). wirelut: periphery inputs behind a failing wire LUT,
# fixed by reroute, by bypass, left. bypass: removed/failed. "ok": the WNS
# cost did not fall and the worst hold slack stayed at or above the lower of
# its start value and 0.
# A row of HOLD is "label|stage|route|key=value;;key=value...".
HOLD=(
  "hpatch|8|no|vesk_run_hold_patch=on;;vesk_hold_patch_debug=on"
  "wirelut|64|yes|vesk_wirelut_removal=on;;vesk_pr_wirelut_removal_debug_msg=on"
  "bypass|32|yes|vesk_irtm=on;;vesk_post_route_vimo_tricks=bypass_remove;;vesk_bypass_removal_debug_msg=on"
)

echo
printf '%-8s %-8s %6s %6s %8s %8s %-72s %6s %s\n' pass design h_bef h_aft cost_bef cost_aft "what it did" time_s ok
for row in "${HOLD[@]}"; do
  IFS='|' read -r label stage route settings <<< "$row"
  set_args "$settings"
  route_arg=(); [ "$route" = yes ] && route_arg=(--route)
  for design in "${routed[@]}"; do
    name=$(basename "$design" .blif)
    out="$work/hold-$label-$name.txt"
    (cd "$work" && "$fit" "$design" "${route_arg[@]}" --stage "$stage" "${args[@]}" --set msg_debug_level.VESK=2 \
       > "$out" 2>&1) || true
    awk -v t="$label" -v n="$name" '
      /^stage [0-9]+: /                 { time = $5 }
      /^  hold: worst /                 { hb = $3; ha = $6 }
      /^  [^ ]+: WNS /                  { wb = $3; wa = $6; sub(",", "", wa); if (wb < 0) cb += wb; if (wa < 0) ca += wa }
      /^total_bypass_lut_added: /       { did = "bypass LUTs " $2 }
      /^hold patch stage: /             { split($0, w, /[^0-9]+/)
                                          stop = sprintf(" [in %s, root %s; src %s, hold %s, gap %s; delta %s; undone %s]",
                                                         w[2], w[3], w[4], w[5], w[6], w[7], w[8]) }
      /periphery input\(s\) behind/     { found = $2; left = $(NF - 1) }
      /fix_chain reroute success/       { rerouted++ }
      /^BypassSuccess\[/                { removed++ }
      /^BypassFailed\[/                 { failed++ }
      END {
        if (t == "wirelut") did = sprintf("inputs %d: rerouted %d, bypassed %d, left %d", found, rerouted,
                                          found - left - rerouted, left)
        if (t == "bypass") did = sprintf("removed %d, failed %d", removed, failed)
        floor = hb < 0 ? hb : 0
        ok = (ca >= cb && ha + 0 >= floor) ? "yes" : "NO"
        if (hb == "") printf "%-8s %-8s failed: see vesk_fit %s\n", t, n, FILENAME
        else printf "%-8s %-8s %6s %6s %8d %8d %-72s %6s %s\n", t, n, hb, ha, cb, ca, did stop, time, ok
      }' "$out"
  done
done

# Skew rows: each MCNC design loaded on family 28 (four-value trait 58 where
# vesk_fit takes --device-trait) with its clock period at 90 % of the routed
# critical path of a first run, routed, then greedy skew (256), global skew
# (512, committed without the change manager) and the ideal figure (vesk_fit
# --racad: the RACAD skews written onto the clock edges and re-timed; the
# gain of the worst WNS over the greedy row's start, 0 when RACAD finds no
# skew). Per clock: routed critical path, WNS, TNS and worst hold before and
# after, tries and kept tries, the stage's time and "ok" as above. A closing
# line per design gives the share of the ideal WNS gain that greedy skew
# recovers, and the average over the designs with a gain; last the block
# design at stage 256.
# A row of SKEW is "label|stage|key=value;;key=value...".
SKEW=(
  "greedy|256|"
  "global|512|flow_call_global_skew_opt=on;;vesk_use_vcm=off"
)
help=$("$fit" --help 2>&1 || true)
family=(--family 28)
case "$help" in *--device-trait*) family+=(--device-trait 58) ;; esac
has_racad=0
case "$help" in *--racad*) has_racad=1 ;; esac

echo
printf '%-8s %-8s %-6s %6s %6s %6s %6s %7s %7s %5s %5s %5s %5s %6s %s\n' \
  skew design clock cp_bef cp_aft wns_bef wns_aft tns_bef tns_aft h_bef h_aft tries kept time_s ok
share_sum=0
share_designs=0
for design in "${routed[@]}"; do
  name=$(basename "$design" .blif)
  first="$work/skew-first-$name.txt"
  (cd "$work" && "$fit" "$design" "${family[@]}" --route > "$first" 2>&1) || true
  cp=$(awk '/critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1) } END { print cp + 0 }' "$first")
  if [ "$cp" -le 0 ]; then echo "skew     $name failed: see vesk_fit $first"; continue; fi
  period=$((cp * 9 / 10))
  declare -A gain=()
  for row in "${SKEW[@]}"; do
    IFS='|' read -r label stage settings <<< "$row"
    set_args "$settings"
    out="$work/skew-$label-$name.txt"
    (cd "$work" && "$fit" "$design" "${family[@]}" --clock-period "$period" --route --stage "$stage" "${args[@]}" \
      --set msg_debug_level.VESK::SkewOpt=1 > "$out" 2>&1) || true
    result=$(awk -v t="$label" -v n="$name" -v s="$stage" -f "$top/bench/report/skew_rows.awk" "$out")
    printf '%s\n' "$result" | grep -v '^GAIN '
    gain[$label]=$(printf '%s\n' "$result" | sed -n 's/^GAIN //p')
  done
  ideal="-"
  if [ "$has_racad" = 1 ]; then
    out="$work/skew-ideal-$name.txt"
    (cd "$work" && "$fit" "$design" "${family[@]}" --clock-period "$period" --route --racad > "$out" 2>&1) || true
    # The gain of the worst WNS over the clocks: before from the greedy run's
    # stage report (the same routed design and period), after with the skews
    # on the clock edges.
    ideal=$(awk '
      FNR == 1                          { file++ }
      file == 1 && /^stage [0-9]+: done/ { done = 1 }
      file == 1 && done && / WNS .* TNS / { sub(":", "", $1); b[$1] = $3 }
      file == 2 && /^RACAD: done, no clock skews/ { none = 1 }
      file == 2 && /^With the RACAD skews:/ { racad = 1 }
      file == 2 && racad && /: WNS -?[0-9]+ ps/ { sub(":", "", $1); a[$1] = $3 }
      END {
        n = 0
        for (k in a) { if (!(k in b)) continue; if (n == 0 || a[k] < wa) wa = a[k]; n++ }
        for (k in b) if (!(k in a)) n = 0
        if (n) { m = 0; for (k in b) if (m == 0 || b[k] < wb) { wb = b[k]; m = 1 } }
        print none ? 0 : n ? wa - wb : "-"
      }' "$work/skew-greedy-$name.txt" "$out")
    # The routed critical path at the row's period, as the greedy row has it.
    cp_at=$(awk '/critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1) }
                 END { print cp + 0 }' "$work/skew-greedy-$name.txt")
    printf '%-8s %-8s %-6s %6d %6d   ideal WNS gain %s ps (vesk_fit --racad)\n' ideal "$name" - "$cp_at" \
      "$([ "$ideal" = "-" ] && echo "$cp_at" || echo $((cp_at - ideal)))" "$ideal"
  fi
  if [ "$ideal" != "-" ] && [ "$ideal" -gt 0 ]; then
    share=$(( ${gain[greedy]:-0} * 100 / ideal ))
    share_sum=$((share_sum + share))
    share_designs=$((share_designs + 1))
    printf '%-8s %-8s greedy recovers %d %% of the ideal gain (%s of %s ps)\n' share "$name" "$share" \
      "${gain[greedy]:-0}" "$ideal"
  fi
  unset gain
done
if [ "$share_designs" -gt 0 ]; then
  printf 'skew: greedy recovers on average %d %% of the ideal gain over %d designs\n' \
    $((share_sum / share_designs)) "$share_designs"
fi
# Blocks: the routed block design (a DSP and a two-clock RAM, family 28 with
# trait 58 from its file) at stage 256; its skew steps try the blocks' clock
# pins first.
out="$work/skew-blocks.txt"
(cd "$work" && "$fit" "$top/examples/blocks.json" --route --stage 256 --set msg_debug_level.VESK::SkewOpt=1 \
  > "$out" 2>&1) || true
awk -v t=blocks -v n=blocks -v s=256 -f "$top/bench/report/skew_rows.awk" "$out" | grep -v '^GAIN '

# pr_mdup after routing, on family 48 and 28: the family's defaults, then each
# solution alone (PA placement adjustment, VD/VM in-routing copy and move, AD
# ALM-register copy, AR ALM rotation). A row of PR_MDUP is
# "label|stage|key=value;;key=value...".
ALONE="vesk_pr_placement_adjustment=off;;vesk_pr_reg_dup_to_vimo=off;;vesk_pr_reg_move_to_vimo=off;;vesk_pr_alm_rot=off"
PR_MDUP=(
  "md|32|vesk_post_route_vimo_tricks=pr_mdup;;vesk_pr_mdup_debug_msg=on"
  "md-pa|32|vesk_post_route_vimo_tricks=pr_mdup;;$ALONE;;vesk_pr_placement_adjustment=on"
  "md-vd|32|vesk_post_route_vimo_tricks=pr_mdup;;$ALONE;;vesk_pr_reg_dup_to_vimo=on"
  "md-vm|32|vesk_post_route_vimo_tricks=pr_mdup;;$ALONE;;vesk_pr_reg_move_to_vimo=on"
  "md-ad|32|vesk_post_route_vimo_tricks=pr_mdup;;$ALONE;;vesk_pr_reg_dup_to_alm_reg=on"
  "md-ar|32|vesk_post_route_vimo_tricks=pr_mdup;;$ALONE;;vesk_pr_alm_rot=on"
  "md128|128|"
)
# The routed rows of the named array on families 48 and 28 (label.family).
family_rows() {
  local -n rows=$1
  for family in 48 28; do
    for row in "${rows[@]}"; do
      IFS='|' read -r label stage settings <<< "$row"
      set_args "$settings"
      extra=(--family "$family")
      label="$label.$family"
      routed_rows
    done
  done
}
family_rows PR_MDUP
# Register reschedule rows (families 48 and 28): the in-routing retimer alone
# (the other post-route steps disabled as examples/recipes/irtm.ini does),
# then with incr_route after it (kinds RB, RF, LB beside the reroutes), and
# the retimer with its slot registers converted to ALM registers.
others=$(sed -n 's/^vesk_disable_algs_list=//p' "$top/examples/recipes/irtm.ini")
RETIMER="vesk_irtm=on;;vesk_disable_algs_list=$others"
RESCHEDULE=(
  "irtm|32|$RETIMER"
  "resched|32|vesk_irtm=on;;vesk_disable_algs_list=${others/,Flow Dispatch/};;vesk_post_route_vimo_tricks=incr_route -vimo;;vesk_incr_route_rotate_and_reroute=off"
  "irtm-alm|32|$RETIMER;;vesk_irtm_convert_to_alm=on"
)
family_rows RESCHEDULE
echo "ok: the WNS cost did not fall and hold stayed at or above min(start, 0). Which pr_mdup kinds improve which"
echo "designs: the rows whose kinds show keeps (n/k with k > 0) and whose cp_aft is below cp_bef."

# Post-route LUT passes: each pass alone at stage 32 (the other two off; the
# stage's other passes run as usual, and "none" runs it with all three off),
# per routed design on families 48 and 28 and per clock, with the routed
# critical path, WNS and TNS before and after, the pass's tries, kept ("better"),
# undone ("worse") and failed implements summed over its runs, the atoms
# deleted (inverters removed) and the stage's run time. "ok" checks that the
# WNS cost (the sum over clocks) did not fall.
LUTOPT=(
  "none|vesk_lut_rot=off;;vesk_pr_resyn=off;;vesk_pr_rminv=off"
  "rot|vesk_pr_resyn=off;;vesk_pr_rminv=off"
  "resyn|vesk_lut_rot=off;;vesk_pr_rminv=off"
  "rminv|vesk_lut_rot=off;;vesk_pr_resyn=off"
)
echo
printf '%-6s %-8s %-3s %-6s %6s %6s %6s %6s %7s %7s %5s %5s %5s %5s %5s %6s %s\n' \
  pass design fam clock cp_bef cp_aft wns_bef wns_aft tns_bef tns_aft tries bettr worse fails invrm time_s ok
for row in "${LUTOPT[@]}"; do
  IFS='|' read -r label settings <<< "$row"
  set_args "$settings"
  for family in 48 28; do
    for design in "${routed[@]}"; do
      name=$(basename "$design" .blif)
      out="$work/lutopt-$label-$family-$name.txt"
      (cd "$work" && "$fit" "$design" --family "$family" --route --stage 32 "${args[@]}" \
        --set msg_debug_level.VESK=2 > "$out" 2>&1) || true
      awk -v t="$label" -v n="$name" -v fam="$family" '
        /critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1) }
        /^VM Debug: implement [a-z_]+\([0-9]+\) stats / { tries += $7; better += $9; worse += $11; fails += $13 }
        /^stage [0-9]+: /                 { time = $5 }
        /^  atoms: /                      { deleted = $7 }
        /^  [^ ]+: WNS /                  { sub(":", "", $1); clock[++clocks] = $1; wb[clocks] = $3; wa[clocks] = $6
                                            sub(",", "", wa[clocks]); tb[clocks] = $9; ta[clocks] = $12 }
        END {
          cost_b = 0; cost_a = 0
          for (i = 1; i <= clocks; i++) { if (wb[i] < 0) cost_b += wb[i]; if (wa[i] < 0) cost_a += wa[i] }
          ok = cost_a >= cost_b ? "yes" : "NO"
          for (i = 1; i <= clocks; i++)
            printf "%-6s %-8s %-3s %-6s %6d %6d %6d %6d %7d %7d %5d %5d %5d %5d %5d %6s %s\n", t, n, fam, clock[i], cp,
                   cp - (wa[i] - wb[i]), wb[i], wa[i], tb[i], ta[i], tries, better, worse, fails, deleted, time, ok
          if (clocks == 0) printf "%-6s %-8s %-3s failed: see vesk_fit %s\n", t, n, fam, FILENAME
        }' "$out"
    done
  done
done
# Closing note (from the last run of this report): rotation helps every
# failing design on both families (bigkey, diffeq, dsip, s298, tseng): the
# routed critical path ends 50 to 720 ps shorter than in the "none" row;
# two-LUT resynthesis keeps a change now and then (diffeq, s298 on family
# 28), because few near-critical LUT pairs have a single-fanout driver with a
# symmetric input; inverter removal finds no near-critical
# inverter in these mapped netlists and reports no tries. No pass made the
# WNS cost worse.

# DSP register unpacking rows (the MCNC designs hold no DSP): per DSP example,
# stage 1 with vesk_regpack on (engine flow "rp", in-house flow "rp-ih"), and
# the "dsp_unpack" trick at stage 32 on the routed design ("du"). Per clock:
# WNS and TNS before and after, the DSPs examined ("Mac=" lines) and
# candidates, unpackings forward/backward, the rejection reasons with their
# counts, atoms created, and the stage's run time; stage 32 also gives the
# routed critical path and the trick's tries/keeps. "ok": the WNS cost did
# not fall.
DSP_ROWS=(
  "rp|1|no|vesk_regpack=on"
  "rp-ih|1|no|vesk_regpack=on;;vesk_regpack_use_new_flow=off"
  "du|32|yes|vesk_post_route_vimo_tricks=dsp_unpack;;vesk_enable_dsp_unpack_post_route=on"
)
dsp_designs=()
for d in "$top"/examples/dsp_mac*.{blif,json} "$top"/tests/data/regpack/*.json; do [ -f "$d" ] && dsp_designs+=("$d"); done
echo
printf '%-6s %-10s %-6s %6s %6s %7s %7s %5s %5s %5s %5s %6s %5s %7s %-40s %6s %s\n' \
  pass design clock wns_bef wns_aft tns_bef tns_aft macs cands fwd bwd cp tries created reasons time_s ok
for row in "${DSP_ROWS[@]}"; do
  IFS='|' read -r label stage route settings <<< "$row"
  set_args "$settings"
  route_arg=(); [ "$route" = yes ] && route_arg=(--route)
  for design in "${dsp_designs[@]}"; do
    name=$(basename "$design"); name=${name%.*}
    out="$work/dsp-$label-$name.txt"
    (cd "$work" && "$fit" "$design" "${route_arg[@]}" --stage "$stage" "${args[@]}" --set msg_debug_level.VESK=2 \
       > "$out" 2>&1) || true
    awk -v t="$label" -v n="$name" '
      /critical path [0-9]+ ps routed/ { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1) }
      /^Mac=/                           { macs++ }
      /Unpacked [0-9]+ DSPs out of/     { cands = $(NF - 1) }
      /^Forward register unpacking/     { fwd++ }
      /^Backward register unpacking/    { bwd++ }
      /^Rejected: /                     { r = substr($0, 11); sub(/ [-0-9]+( is too large)?$/, "", r); why[r]++ }
      /^TRY Post-route DSP unpack/      { tries++ }
      /^ACCEPT Post-route DSP unpack/   { keeps++ }
      /^stage [0-9]+: /                 { time = $5 }
      /^  atoms: /                      { gsub("[(]", "", $5); created = $5 }
      /^  [^ ]+: WNS /                  { sub(":", "", $1); clock[++clocks] = $1; wb[clocks] = $3; wa[clocks] = $6
                                          sub(",", "", wa[clocks]); tb[clocks] = $9; ta[clocks] = $12 }
      END {
        reasons = ""; for (r in why) reasons = reasons sprintf("%s:%d ", r, why[r]); if (reasons == "") reasons = "-"
        cost_b = 0; cost_a = 0
        for (i = 1; i <= clocks; i++) { if (wb[i] < 0) cost_b += wb[i]; if (wa[i] < 0) cost_a += wa[i] }
        ok = cost_a >= cost_b ? "yes" : "NO"
        for (i = 1; i <= clocks; i++)
          printf "%-6s %-10s %-6s %6d %6d %7d %7d %5d %5d %5d %5d %6s %5s %7s %-40s %6s %s\n", t, n, clock[i], wb[i], wa[i],
                 tb[i], ta[i], macs, cands, fwd, bwd, cp == "" ? "-" : cp, tries "/" keeps + 0, created, reasons, time, ok
        if (clocks == 0) printf "%-6s %-10s failed: see vesk_fit %s\n", t, n, FILENAME
      }' "$out"
  done
done

# Shift-register rows: each MCNC design and examples/shiftreg.blif at stage 1
# with the post-APL-BLE list and the project setting 485 on, families 48 and
# 28. Per row: registers listed, single-fanout chains of the minimum tap
# distance or longer, one-bit candidates and their taps, conversions, groups,
# rejections
# (size / family constraints / unwritable file), registers removed, MLAB
# columns created, WNS and TNS before and after, atoms created and deleted,
# run time.
sr_designs=()
for d in bigkey diffeq dsip s298 tseng; do [ -f "$mcnc/$d.blif" ] && sr_designs+=("$mcnc/$d.blif"); done
[ -f "$top/examples/shiftreg.blif" ] && sr_designs+=("$top/examples/shiftreg.blif")
echo
printf '%-9s %-3s %5s %6s %5s %4s %4s %4s %-8s %7s %4s %6s %6s %7s %7s %7s %7s %6s\n' design fam regs chains cands taps conv grps \
  "rej s/f/w" removed cols wns_bef wns_aft tns_bef tns_aft created deleted time_s
for family in 48 28; do
  for design in "${sr_designs[@]}"; do
    name=$(basename "$design" .blif)
    out="$work/shiftreg-$family-$name.txt"
    (cd "$work" && "$fit" "$design" --family "$family" --stage 1 --post-apl-ble-opts --assign 485=on \
      --set msg_debug_level.VESK=2 > "$out" 2>&1) || true
    awk -v n="$name" -v fam="$family" '
      /^Shift registers: /              { regs = $3; chains = $6; cands = $8; taps = $11; conv = $13; removed = $15
                                          cols = $18 }
      /^SYN_TAG: No shift - register/   { regs = "-"; chains = 0; cands = 0; taps = 0; conv = 0; removed = 0; cols = 0 }
      /^SYN_TAG: Created /              { grps = $3; rs = $11; rf = $14; rw = $24 }
      /^stage [0-9]+: /                 { time = $5 }
      /^  atoms: /                      { gsub("[(]", "", $5); created = $5; deleted = $7 }
      /^  [^ ]+: WNS /                  { wb = $3; wa = $6; sub(",", "", wa); tb = $9; ta = $12; clocks++ }
      END {
        if (!clocks) { printf "%-9s %-3s failed: see vesk_fit %s\n", n, fam, FILENAME; exit }
        printf "%-9s %-3s %5s %6d %5d %4d %4d %4d %-8s %7d %4d %6d %6d %7d %7d %7d %7d %6s\n", n, fam, regs, chains,
               cands, taps, conv, grps, sprintf("%d/%d/%d", rs, rf, rw), removed, cols, wb, wa, tb, ta, created, deleted, time
      }' "$out"
  done
done

# Shift registers in the whole flow: each design of the shift-register rows
# through vesk_fit --flow with examples/recipes/shiftreg.ini and the project
# setting 485 on, once with the pass off (vesk_shiftreg=off) and once on, on
# families 48 and 28. Per row the routed critical path and the final WNS of
# the first clock without and with the pass, the MLAB columns the pass made
# (all placed and routed) and the run time with the pass. "ok": both runs
# routed.
echo
printf '%-9s %-3s %7s %7s %7s %7s %5s %7s %s\n' design fam cp_off cp_on wns_off wns_on cols time_s ok
sr_flow() {
  (cd "$work" && /usr/bin/time -f "time %e" "$fit" "$1" --family "$2" --flow --post-apl-ble-opts --assign 485=on \
     --ini "$top/examples/recipes/shiftreg.ini" --set "vesk_shiftreg=$3" --set msg_debug_level.VESK=2 > "$4" 2>&1) || true
}
for family in 48 28; do
  for design in "${sr_designs[@]}"; do
    name=$(basename "$design" .blif)
    off="$work/srflow-off-$family-$name.txt" on="$work/srflow-on-$family-$name.txt"
    sr_flow "$design" "$family" off "$off"
    sr_flow "$design" "$family" on "$on"
    awk -v n="$name" -v fam="$family" '
      FNR == 1                              { run++ }
      /critical path [0-9]+ ps routed/      { for (i = 1; i <= NF; ++i) if ($i == "path") cp[run] = $(i + 1) }
      /^  [^ ]+: WNS /                      { wns[run] = $6; sub(",", "", wns[run]) }
      /^Shift registers: /                  { cols = $18 }
      /^time /                              { time = $2 }
      END {
        ok = cp[1] != "" && cp[2] != "" ? "yes" : "NO"
        printf "%-9s %-3s %7s %7s %7s %7s %5d %7s %s\n", n, fam, cp[1] == "" ? "-" : cp[1], cp[2] == "" ? "-" : cp[2],
               wns[1], wns[2], cols, time, ok
      }' "$off" "$on"
  done
done
