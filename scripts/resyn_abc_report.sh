#!/usr/bin/env bash
# The "resyn" trick against berkeley-abc, cone by cone, on the shared
# designs. Every cone that "resyn -bob -mi 100" priced at Post Quench is
# written as BLIF (the root and the LUTs it absorbed, the boundary signals
# arriving at minus their adjusted margins); abc maps it again for delay with
# a LUT library of the measured input delays ("strash; if", six inputs from
# the library) and improves it as given ("mfs; lutpack"). One evaluator times
# the old cone, the trick's network and both of abc's (the input arrivals,
# each LUT's latest input on its fastest pin, no wire delay) and checks that
# each computes the old cone's function.
#
# Per cone: LUTs/depth/arrival of old, resyn, if, mfs; arrival is in ps after
# the cone's latest input arrives. Then the medians of each column and, per
# cone, resyn's arrival over abc's best: the target is a median within 1.10.
# Cones where abc arrives more than 10 % earlier are listed. Exits 1 when a
# network does not compute the old cone's function.
# Usage: scripts/resyn_abc_report.sh [MCNC_DIR]   (default ../shared/benchmarks/mcnc6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmp="${VESK_BUILD_DIR:-$top/build}/bench/vesk_resyn_compare"
mcnc="${1:-$top/../shared/benchmarks/mcnc6}"
[ -x "$cmp" ] || { echo "build first: cmake --build build --target vesk_resyn_compare" >&2; exit 1; }
command -v berkeley-abc > /dev/null || { echo "berkeley-abc is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

designs=()
for d in bigkey diffeq dsip s298 tseng; do
  [ -f "$mcnc/$d.blif" ] && designs+=("$mcnc/$d.blif")
done
[ ${#designs[@]} -gt 0 ] || { echo "no designs under $mcnc" >&2; exit 1; }
"$cmp" dump "$work" "${designs[@]}" > "$work/cones.txt" 2> "$work/dump.log"
grep '^design=' "$work/cones.txt"

# One abc run per design maps all its cones; the old parser reads the
# arrival times (".input_arrival").
for lib in "$work"/*.lut; do
  design=$(basename "$lib" .lut)
  script="$work/$design.abc"
  : > "$script"
  for orig in "$work/${design}"_*.orig.blif; do
    cone="${orig%.orig.blif}"
    echo "read_lut $lib; read_blif -n $orig; strash; if; write_blif $cone.if.blif" >> "$script"
    echo "read_blif -n $orig; mfs; lutpack; write_blif $cone.mfs.blif" >> "$script"
  done
  [ -s "$script" ] && berkeley-abc -f "$script" > /dev/null
done
rows="$work/rows.txt"
: > "$rows"
while read -r line; do
  id=$(sed -n 's/^cone=\([^ ]*\) .*/\1/p' <<< "$line")
  [ -n "$id" ] || continue
  accepted=$(sed -n 's/.* accepted=\([01]\).*/\1/p' <<< "$line")
  lib="$work/${id%_*}.lut" orig="$work/$id.orig.blif"
  figures=$("$cmp" eval "$lib" "$orig" "$orig" "$work/$id.resyn.blif" "$work/$id.if.blif" "$work/$id.mfs.blif" |
    awk '{ for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf " %s/%s/%s/%s", v["luts"], v["depth"], v["arrival"], v["equivalent"] }')
  echo "$id $accepted$figures" >> "$rows"
done < "$work/cones.txt"

awk '
  function median(list, n,   i, j, t, a) {
    if (n == 0) return "-"
    for (i = 1; i <= n; ++i) a[i] = list[i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  BEGIN { split("old resyn if mfs", names, " ")
          printf "%-12s %3s", "cone", "acc"
          for (k = 1; k <= 4; ++k) printf " %18s", names[k] " l/d/arr"
          printf "\n" }
  { printf "%-12s %3s", $1, $2
    for (k = 1; k <= 4; ++k) {
      split($(k + 2), f, "/")
      if (f[4] != "yes") { bad[++nbad] = $1 " " names[k] }
      luts[k, n + 1] = f[1]; depth[k, n + 1] = f[2]; arr[k, n + 1] = f[3]
      printf " %18s", f[1] "/" f[2] "/" f[3]
    }
    ++n
    best = arr[3, n] < arr[4, n] ? arr[3, n] : arr[4, n]
    ratio[n] = best > 0 ? arr[2, n] / best : 1
    if (ratio[n] > 1.10) worse[++nworse] = sprintf("%s (resyn %d ps, abc %d ps)", $1, arr[2, n], best)
    printf "\n" }
  END {
    printf "%-16s", "median"
    for (k = 1; k <= 4; ++k) {
      for (i = 1; i <= n; ++i) { l[i] = luts[k, i]; d[i] = depth[k, i]; a[i] = arr[k, i] }
      printf " %18s", median(l, n) "/" median(d, n) "/" median(a, n)
    }
    printf "\ncones %d; median resyn arrival over abc best: %s (target 1.10 or less)\n", n, median(ratio, n)
    for (i = 1; i <= nworse; ++i) print "abc more than 10 % earlier: " worse[i]
    for (i = 1; i <= nbad; ++i) print "NOT equivalent: " bad[i]
    exit (nbad > 0) }' "$rows"
