# Sourced by the outside-check scripts: to_blif DUMP.v OUT.blif reads a
# module's Verilog dump with yosys and writes it as a gate-level BLIF that
# berkeley-abc compares.
to_blif() {
  yosys -q -p "hierarchy -top VESK_VERILOG; proc; async2sync; flatten; techmap; opt_clean; dffunmap; \
    abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif $2" "$1"
}
