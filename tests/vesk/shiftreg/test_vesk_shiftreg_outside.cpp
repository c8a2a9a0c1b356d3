// The outside tools judge the conversion: the design before and after the
// pass, written by the host Verilog writer with each column's contents read
// back from its memory-initialisation file, pass berkeley-abc's sequential
// checks from power-up; a flipped address bit in the file fails them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_block_util.h"
#include "vesk_mif_reader.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_shiftreg_fixture.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

struct LINES {
  const char* name;
  DEV_FAMILY_ENUM family;
  bool enable;
  int width, length, taps;
  bool placement_aware;
  int max_data_width;  // 0: the default
};

void PrintTo(const LINES& c, std::ostream* out) { *out << c.name; }

// `width` lines of `taps` x `length` registers; every tap feeds logic.
void build(SHIFTREG_FIXTURE& f, const LINES& c) {
  DESIGN_REG_PINS pins;
  if (c.enable) pins.ena = DESIGN_PIN(f.b.input("en"));
  CDB_ATOM_NODE* mix = f.b.input("mix");
  for (int bit = 0; bit < c.width; ++bit) {
    DESIGN_SOURCE source = f.b.input(fmt::format("d{}", bit));
    for (int t = 0; t < c.taps; ++t) {
      const std::string name = fmt::format("b{}_{}_", bit, t);
      auto regs = f.chain(name, c.length, source, pins, 2 + bit % 5, 2 + 3 * t);
      f.b.output(name + "o", f.b.lut(name + "l", {regs.back(), mix}, 0x6));
      source = regs.back();
    }
  }
}

// Flips write-address bit 0 (the row's last digit) of the word at address 2.
void flip_address_bit(const std::string& mif) {
  std::string text = file_contents(mif);
  const size_t row = text.find("\t2 :\t");
  ASSERT_NE(row, std::string::npos) << mif;
  const size_t digit = text.find(';', row) - 1;
  text[digit] = text[digit] == '0' ? '1' : '0';
  std::ofstream(mif) << text;
}

class ShiftregOutside : public ::testing::TestWithParam<LINES> {
 protected:
  void SetUp() override {
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; not checked";
  }

  // Converts the lines, writing "golden.blif" before and "revised.blif" after.
  void convert(SHIFTREG_FIXTURE& f) {
    const LINES& c = GetParam();
    build(f, c);
    f.start();
    // Small lines keep the checks quick: no size gate, and without the
    // placement-aware counts no registers kept around the memory.
    cfg_set_value("vesk_shift_reg_min_register_num", "8");
    cfg_set_value("vesk_shift_reg_placement_aware_extra_regs", c.placement_aware ? "on" : "off");
    if (!c.placement_aware) {
      cfg_set_value("vesk_shift_reg_forward_extra_regs", "0");
      cfg_set_value("vesk_shift_reg_back_extra_regs", "0");
    }
    if (c.max_data_width) cfg_set_value("vesk_shiftreg_max_data_width", std::to_string(c.max_data_width));
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.design->netlist(), "VESK_VERILOG", "golden.v"));
    ASSERT_EQ(vesk_verilog_to_blif("golden.v", "golden.blif"), "");
    VESK_SHIFTREG& pass = f.make_pass();
    pass.run();
    ASSERT_GT(pass.m_stats.converted, 0);
    write_revised(f);
  }

  void write_revised(SHIFTREG_FIXTURE& f) {
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.design->netlist(), "VESK_VERILOG", "revised.v",
                                           vesk_mif_column_contents()));
    ASSERT_EQ(vesk_verilog_to_blif("revised.v", "revised.blif"), "");
  }

  // Past twice the longest line with the registers kept around its memory,
  // so that every written word is read back. dsec takes tens of seconds on
  // lines with an enable whatever its time limit: there the miter's bmc3
  // and sim decide.
  std::string verdict() {
    const LINES& c = GetParam();
    const int frames = 2 * c.length * c.taps + 4;
    return c.enable ? vesk_seq_miter_check("golden.blif", "revised.blif", frames)
                    : vesk_seq_equivalent("golden.blif", "revised.blif", 5, frames);
  }
};

// Whether the design still holds a live atom named `name`.
bool alive(SHIFTREG_FIXTURE& f, const std::string& name) {
  for (const CDB_ATOM_NODE* atom : f.design->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->get_name() == name) return atom->is_alive();
  return false;
}

TEST_P(ShiftregOutside, ConvertedLinesComputeTheSameFromPowerUp) {
  const LINES& c = GetParam();
  SHIFTREG_FIXTURE f(c.family);
  convert(f);
  if (HasFatalFailure()) return;
  EXPECT_EQ(verdict(), "equivalent");
  if (!c.placement_aware) return;
  // The counts from placement keep registers on both sides of the memory:
  // the one after each line's head and the line's last stay registers,
  // the ones between become memory.
  for (int bit = 0; bit < c.width; ++bit) {
    const std::string line = fmt::format("b{}_0_", bit);
    for (const auto& [index, kept] : {std::pair{1, true}, std::pair{c.length / 2, false}, std::pair{c.length - 1, true}})
      EXPECT_EQ(alive(f, line + std::to_string(index)), kept) << line << index;
  }
}

TEST_P(ShiftregOutside, AFlippedAddressBitInTheFileFailsTheCheck) {
  SHIFTREG_FIXTURE f(GetParam().family);
  convert(f);
  if (HasFatalFailure()) return;
  for (const CDB_ATOM_NODE* atom : f.design->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_lutram() && atom->is_alive()) {
      flip_address_bit(CUT_RAM_UTIL::get_mif_file(atom));
      break;
    }
  write_revised(f);
  const std::string v = verdict();
  EXPECT_TRUE(v.rfind("dsec:", 0) == 0 || v.rfind("bmc3:", 0) == 0 || v.rfind("sim:", 0) == 0) << v;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ShiftregOutside,
    ::testing::Values(LINES{"f28", DEV_FAMILY_MORROWDALE, false, 2, 9, 1, false, 0},
                      LINES{"f28_enable", DEV_FAMILY_MORROWDALE, true, 1, 9, 1, false, 0},
                      LINES{"f48", DEV_FAMILY_VARNEL, false, 2, 9, 1, false, 0},
                      LINES{"f48_enable", DEV_FAMILY_VARNEL, true, 1, 9, 1, false, 0},
                      LINES{"taps", DEV_FAMILY_MORROWDALE, false, 1, 9, 3, false, 0},
                      LINES{"split", DEV_FAMILY_MORROWDALE, false, 1, 36, 1, false, 0},
                      LINES{"trimmed", DEV_FAMILY_VARNEL, false, 2, 14, 1, true, 0},
                      LINES{"width_split", DEV_FAMILY_MORROWDALE, false, 3, 9, 1, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
