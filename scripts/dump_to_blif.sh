# Sourced by the outside-check scripts: to_blif DUMP.v OUT.blif reads a
# module's Verilog dump with yosys and writes it as a gate-level BLIF that
# berkeley-abc compares; dumps_verdict compares two dumps.
# yosys's own abc pass can fail on ABC-style net names (b14's new_n*_ meet the
# names ABC gives new nodes): then the gates are mapped to AND/NOT.
to_blif() {
  local prepare="hierarchy -top VESK_VERILOG; proc; async2sync; flatten; techmap; opt_clean; dffunmap"
  yosys -q -p "$prepare; abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif $2" "$1" ||
    yosys -q -p "$prepare; aigmap; opt_clean; write_blif $2" "$1"
}

# abc_in DIR SCRIPT [SECONDS]: berkeley-abc runs SCRIPT in DIR, where an
# undecided dsec leaves its reduced model (sm01.aig, ...) rather than in the
# caller's folder; SECONDS is a hard limit (dsec's own -T does not always hold).
abc_in() {
  (cd "$1" && timeout "${3:-0}" berkeley-abc -c "$2")
}

# seq_check GOLDEN.v REVISED.v DIR: the two dumps compared sequentially from
# power-up (registers start at their initial values, 0 without one): dsec,
# where it does not decide a miter through bmc3 for 20 frames and 1000 random
# frames of sim. Prints "equivalent" (dsec's proof), "bounded" (no proof:
# bmc3 and sim found no difference within their bounds), "dump could not be
# read" (yosys fails, or berkeley-abc refuses the BLIF, e.g. for a
# combinational loop) or "not equivalent (TOOL)". The BLIFs go to DIR.
seq_check() {
  local dir golden revised f dsec bmc sim
  dir=$(cd "$3" && pwd) || { echo "dump could not be read"; return; }
  golden=$dir/golden.blif revised=$dir/revised.blif
  to_blif "$1" "$golden" > /dev/null 2>&1 && to_blif "$2" "$revised" > /dev/null 2>&1 ||
    { echo "dump could not be read"; return; }
  for f in "$golden" "$revised"; do
    abc_in "$dir" "read $f; print_stats" 2>&1 | grep -q "Reading network from file has failed" &&
      { echo "dump could not be read"; return; }
  done
  dsec=$(abc_in "$dir" "dsec -T 60 $golden $revised" 180 2>&1)
  if grep -q "Networks are equivalent" <<< "$dsec"; then echo equivalent; return; fi
  if grep -qi "not equivalent" <<< "$dsec"; then echo "not equivalent (dsec)"; return; fi
  bmc=$(abc_in "$dir" "miter $golden $revised; zero; bmc3 -F 20" 2>&1)
  if ! grep -Eq "No output asserted in 20 frames|Explored all reachable states" <<< "$bmc" \
     || grep -q "was asserted" <<< "$bmc"; then echo "not equivalent (bmc3)"; return; fi
  sim=$(abc_in "$dir" "miter $golden $revised; zero; sim -F 1000 -W 16" 2>&1)
  grep -q "did not assert the outputs" <<< "$sim" && echo bounded || echo "not equivalent (sim)"
}

# with_power_ups DESIGN.blif MODE: the BLIF with every latch's initial value
# defined, "low", "high" or (any other mode) a fixed random mix. The
# sequential check starts every register at its power-up, and a moved
# register's start state is only its golden one's image when that is
# defined (a don't-care register has none, and berkeley-abc starts it at 0
# on one side only).
with_power_ups() {
  awk -v mode="$2" 'BEGIN { srand(37) }
    /^\.latch/ { v = mode == "low" ? 0 : mode == "high" ? 1 : int(rand() * 2)
                 if ((NF == 4 || NF == 6) && $NF ~ /^[0-3]$/) $NF = v; else $0 = $0 " " v } { print }' "$1"
}

# dumps_verdict GOLDEN.v REVISED.v DIR [DSEC_SECONDS]: "dsec" when berkeley-abc
# proves the two sequentially equivalent, "bmc3" when dsec does not decide and
# the miter from power-up asserts nothing in 20 frames (a bound), else
# "DIFFERENT" ("yosys-failed" when a dump does not read). The BLIFs go to DIR.
dumps_verdict() {
  local dir
  dir=$(cd "$3" && pwd) || { echo "yosys-failed"; return; }
  to_blif "$1" "$dir/g.blif" > /dev/null 2>&1 && to_blif "$2" "$dir/r.blif" > /dev/null 2>&1 ||
    { echo "yosys-failed"; return; }
  if abc_in "$dir" "dsec -T ${4:-120} g.blif r.blif" $((${4:-120} * 3)) 2>&1 | grep -q "Networks are equivalent"; then
    echo "dsec"
  elif abc_in "$dir" "miter g.blif r.blif; zero; bmc3 -F 20" 2>&1 | grep -q "No output asserted in 20 frames"; then
    echo "bmc3"
  else
    echo "DIFFERENT"
  fi
}
