// The converted design computes what the original did, cycle by cycle from
// power-up, with the columns initialised from their memory-initialisation
// file as read back from disk.
#include <gtest/gtest.h>

#include <fstream>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_block_util.h"
#include "vesk_netlist_sim.h"
#include "vesk_shiftreg_fixture.h"

namespace {

// Cycles compared per case; this is far more than the deepest line (70) or the three chained taps
// of 12.
constexpr int CYCLES = 1200;

// One design: a family, an optional shared enable input, width bits each with `taps` chained lines
// of `length` registers, and whether the placement-aware extra-register counts are on.
struct CASE {
  const char* what;
  DEV_FAMILY_ENUM family;
  bool enable;
  int width, length, taps;
  bool placement_aware;
};

// `width` lines of `taps` x `length` registers; every tap output feeds logic.
void build(SHIFTREG_FIXTURE& f, const CASE& c) {
  DESIGN_REG_PINS pins;
  if (c.enable) pins.ena = DESIGN_PIN(f.b.input("en"));
  CDB_ATOM_NODE* mix = f.b.input("mix");
  for (int bit = 0; bit < c.width; ++bit) {
    DESIGN_SOURCE source = f.b.input("d" + std::to_string(bit));
    // Tap t starts from the tail of tap t - 1 and is placed at column 2 + bit % 5, row 2 + t. Each
    // tail also reaches an output through a LUT with "mix".
    for (int t = 0; t < c.taps; ++t) {
      const std::string name = "b" + std::to_string(bit) + "_" + std::to_string(t) + "_";
      auto regs = f.chain(name, c.length, source, pins, 2 + bit % 5, 2 + t);
      f.b.output(name + "o", f.b.lut(name + "l", {regs.back(), mix}, 0x6));
      source = regs.back();
    }
  }
}

TEST(VeskShiftregExact, SameOutputsEveryCycle) {
  const CASE cases[] = {
      {"4 x 40, family 28", DEV_FAMILY_MORROWDALE, false, 4, 40, 1, false},
      {"4 x 40 with enable, family 28", DEV_FAMILY_MORROWDALE, true, 4, 40, 1, false},
      {"4 x 40, family 48", DEV_FAMILY_VARNEL, false, 4, 40, 1, false},
      {"4 x 40 with enable, family 48", DEV_FAMILY_VARNEL, true, 4, 40, 1, false},
      {"single tap, no trimming counts", DEV_FAMILY_MORROWDALE, false, 4, 9, 1, false},
      {"three taps of 12", DEV_FAMILY_VARNEL, true, 1, 12, 3, false},
      {"70 deep, split", DEV_FAMILY_MORROWDALE, true, 1, 70, 1, false},
      {"trimmed by placement", DEV_FAMILY_VARNEL, false, 4, 30, 1, true},
      {"65 bits, width split", DEV_FAMILY_MORROWDALE, true, 65, 12, 1, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Wide lines need the LUT-RAM capable LABs of a larger device.
    SHIFTREG_FIXTURE f(c.family, c.width > 8 ? 64 : 8);
    build(f, c);
    f.start();
    cfg_set_value("vesk_shift_reg_placement_aware_extra_regs", c.placement_aware ? "on" : "off");
    if (c.length <= 12) {
      cfg_set_value("vesk_shift_reg_forward_extra_regs", "0");
      cfg_set_value("vesk_shift_reg_back_extra_regs", "0");
    }
    // Family 48 netlists are simulated with after_edge set, both before and after the pass, so the
    // two traces are taken the same way.
    const bool after_edge = c.family == DEV_FAMILY_VARNEL;
    const auto golden = vesk_simulate(f.design->netlist(), after_edge, vesk_mif_contents(), CYCLES, 7);
    VESK_SHIFTREG& pass = f.make_pass();
    pass.run();
    ASSERT_GT(pass.m_stats.converted, 0);
    const auto revised = vesk_simulate(f.design->netlist(), after_edge, vesk_mif_contents(), CYCLES, 7);
    // Finds the earliest cycle where any output differs; -1 means the traces match for all 1200
    // cycles.
    int first_difference = -1;
    for (int cycle = 0; cycle < CYCLES && first_difference < 0; ++cycle)
      if (golden[cycle] != revised[cycle]) first_difference = cycle;
    EXPECT_EQ(first_difference, -1);
  }
}

TEST(VeskShiftregExact, FlippedAddressBitInTheFileIsCaught) {
  SHIFTREG_FIXTURE f;
  build(f, {"", DEV_FAMILY_MORROWDALE, false, 4, 20, 1, false});
  f.start();
  const auto golden = vesk_simulate(f.design->netlist(), false, vesk_mif_contents(), CYCLES, 3);
  VESK_SHIFTREG& pass = f.make_pass();
  pass.run();
  ASSERT_EQ(pass.m_stats.converted, 1);
  EXPECT_EQ(vesk_simulate(f.design->netlist(), false, vesk_mif_contents(), CYCLES, 3), golden);
  // Flip the last digit (write-address column 0) of the row of address 2.
  std::string path;
  // The path ends up as the file of the last live column found. With a single conversion every
  // column reads its word from that file.
  for (const CDB_ATOM_NODE* atom : f.design->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_lutram() && atom->is_alive()) path = CUT_RAM_UTIL::get_mif_file(atom);
  std::string text = file_contents(path);
  const size_t row = text.find("\t2 :\t");
  ASSERT_NE(row, std::string::npos);
  // The digit just before ';' ends the row; it is write-address bit 0.
  const size_t digit = text.find(';', row) - 1;
  text[digit] = text[digit] == '0' ? '1' : '0';
  std::ofstream(path) << text;
  // The simulation reads the edited file back from disk, so the flipped bit must change some
  // output.
  EXPECT_NE(vesk_simulate(f.design->netlist(), false, vesk_mif_contents(), CYCLES, 3), golden);
}

}  // namespace
