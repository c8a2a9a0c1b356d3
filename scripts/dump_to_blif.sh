# Sourced by the outside-check scripts: to_blif DUMP.v OUT.blif reads a
# module's Verilog dump with yosys and writes it as a gate-level BLIF that
# berkeley-abc compares; dumps_verdict compares two dumps.
to_blif() {
  yosys -q -p "hierarchy -top VESK_VERILOG; proc; async2sync; flatten; techmap; opt_clean; dffunmap; \
    abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif $2" "$1"
}

# dumps_verdict GOLDEN.v REVISED.v DIR [DSEC_SECONDS]: "dsec" when berkeley-abc
# proves the two sequentially equivalent, "bmc3" when dsec does not decide and
# the miter from power-up asserts nothing in 20 frames (a bound), else
# "DIFFERENT" ("yosys-failed" when a dump does not read). The BLIFs go to DIR.
dumps_verdict() {
  to_blif "$1" "$3/g.blif" > /dev/null 2>&1 && to_blif "$2" "$3/r.blif" > /dev/null 2>&1 ||
    { echo "yosys-failed"; return; }
  if berkeley-abc -c "dsec -T ${4:-120} $3/g.blif $3/r.blif" 2>&1 | grep -q "Networks are equivalent"; then
    echo "dsec"
  elif berkeley-abc -c "miter $3/g.blif $3/r.blif; zero; bmc3 -F 20" 2>&1 | grep -q "No output asserted in 20 frames"; then
    echo "bmc3"
  else
    echo "DIFFERENT"
  fi
}
