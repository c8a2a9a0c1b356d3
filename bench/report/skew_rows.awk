# The rows of one skew run from vesk_fit's output (stage `s`, with
# msg_debug_level.VESK::SkewOpt=1): per clock the routed critical path, WNS,
# TNS and worst hold before and after, tries and kept tries, the stage's time
# and "ok" (the WNS cost did not fall, the worst hold stayed at or above the
# lower of its start value and 0); then "GAIN <ps>", the worst WNS's gain.
# Variables: t (row label), n (design name), s (stage).
/critical path [0-9]+ ps routed/  { for (i = 1; i <= NF; ++i) if ($i == "path") cp = $(i + 1) }
/^Num Skews Tried: /              { tries += $4 }
/^Num Skews Succeeded: /          { kept += $4 }
$0 ~ "^stage " s ": done in "     { time = $5; done = 1 }
done && /^  hold: worst /         { hb = $3; ha = $6 }
done && / WNS .* TNS /            { c[++k] = $1; wb[k] = $3; wa[k] = $6; tb[k] = $9; ta[k] = $12 }
END {
  if (!done) { printf "%-8s %-8s failed: see vesk_fit %s\nGAIN 0\n", t, n, FILENAME; exit }
  cost_b = 0; cost_a = 0
  for (i = 1; i <= k; i++) {
    sub(":", "", c[i]); sub(",", "", wa[i]); sub(",", "", ta[i])
    if (wb[i] < 0) cost_b += wb[i]; if (wa[i] < 0) cost_a += wa[i]
    if (i == 1 || wb[i] < worst_b) worst_b = wb[i]; if (i == 1 || wa[i] < worst_a) worst_a = wa[i]
  }
  floor = hb < 0 ? hb : 0
  ok = (cost_a >= cost_b && ha + 0 >= floor) ? "yes" : "NO"
  for (i = 1; i <= k; i++)
    printf "%-8s %-8s %-6s %6d %6d %6d %6d %7d %7d %5s %5s %5d %5d %6s %s\n", t, n, c[i], cp,
           cp - (wa[i] - wb[i]), wb[i], wa[i], tb[i], ta[i], hb, ha, tries, kept, time, ok
  printf "GAIN %d\n", worst_a - worst_b
}
