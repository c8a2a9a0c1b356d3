// The cone dumps of an extended LUT under the outside tools: the test cell
// model reads inputs G and H as the host does, so a rotation of F and G with
// its mask rewritten is equivalent and a broken upper half is caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdb/cdb_lutmask.h"
#include "diag/vesk_verilog.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

TEST(VeskVerilogExtendedLut, ARotationOfItsUpperInputsIsEquivalentAndABrokenMaskIsCaught) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const uint64_t mask = 0x3C5A96E1F00F6699ull;
  CDB_ATOM_NODE* x = nullptr;
  VESK_VCM_FIXTURE_OPTIONS options;
  options.design = [&](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
    CDB_ATOM_NODE* pad = b.input("pad");
    b.place_pad(pad, 0, 1, 0);
    std::vector<CDB_ATOM_NODE*> regs;
    for (int k = 0; k < 6; ++k) {
      regs.push_back(b.reg(std::string{'q', static_cast<char>('0' + k)}, pad, clk));
      b.place(regs.back(), 1, k / 3, 1 + 6 * (k % 3));
    }
    // Six signals on the ALE's six pins: G shares C's, H D's.
    x = b.ext_lut("x", {regs[0], regs[1], regs[2], regs[3], regs[4], regs[5], regs[2], regs[3]}, mask);
    b.place(x, 2, 1, 0);
    CDB_ATOM_NODE* r = b.reg("r", x, clk);
    b.place(r, 2, 1, 1);
    b.place_pad(b.output("out", r), 6, 1, 0);
  };
  VESK_VCM_FIXTURE f(options);
  VESK_VERILOG dump({x}, 1, "ext", "lut", f.clk);
  dump.write("golden", "m", nullptr);
  // F and G trade their signals; the upper half reads them on index bits 2 and 3.
  CDB_ATOM_ITERM* in_f = VESK_VCM_FIXTURE::in_of(x, DB_DATAF);
  CDB_ATOM_ITERM* in_g = VESK_VCM_FIXTURE::in_of(x, DB_DATAG);
  VCM_CONNECTION from_f = f.amu->diconnect_iterm_vcm(in_f);
  VCM_CONNECTION from_g = f.amu->diconnect_iterm_vcm(in_g);
  from_f.set_dest(in_g);
  from_g.set_dest(in_f);
  f.amu->connect_iterm_vcm(from_g);
  f.amu->connect_iterm_vcm(from_f);
  const uint64_t upper = CDB_LUTMASK(5, mask >> 32).switch_inputs(2, 3).get_value();
  f.amu->set_lutmask(x, (upper << 32) | (mask & 0xffffffffull));
  dump.write("rotated", "m", nullptr);
  f.amu->set_lutmask(x, ((upper ^ 0x10) << 32) | (mask & 0xffffffffull));
  dump.write("broken", "m", nullptr);
  f.amu->return_to_vcm_checkpoint(0);
  ASSERT_EQ(dump.files().size(), 3u);
  EXPECT_TRUE(has(file_contents(dump.files()[0]), ".extended_lut = \"on\";"));

  std::vector<std::string> blifs;
  for (const std::string& file : dump.files()) {
    blifs.push_back(file + ".blif");
    ASSERT_EQ(vesk_dump_to_blif(file, "m", blifs.back()), "");
  }
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", blifs[0], blifs[1], &said)) << said;
  EXPECT_FALSE(abc_equivalent("cec", blifs[0], blifs[2], &said)) << said;
}

}  // namespace
