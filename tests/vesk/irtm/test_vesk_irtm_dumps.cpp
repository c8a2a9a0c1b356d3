// Outside checks of kept in-routing moves on a fixture: the whole design as
// the host writer dumps it before and after a move is sequentially
// equivalent, and a dump broken in a slot register's own way is caught; on
// family 28 a slot register that must power up low is inverted around.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "host_test/vcm_hooks.h"
#include "vesk_irtm_fixture.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

std::string escaped(const std::string& name) { return std::regex_replace(name, std::regex(R"([\\\[\]~.|$])"), R"(\$&)"); }

// The slot register and the bypassed one of a kept move, in the host
// writer's dump, with one of the slot cases broken on purpose.
TEST(IrtmDumps, AKeptMoveIsEquivalentAndEachBrokenSlotCaseIsCaught) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE}) {
    SCOPED_TRACE(family);
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    SLOT_MOVE_DESIGN f(family);
    // Family 28 takes slot registers that power up high.
    for (CDB_ATOM_NODE* atom : f.b.netlist().nodes())
      if (atom->is_ff()) atom->set_power_up_high(family == DEV_FAMILY_MORROWDALE);
    f.start();
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.netlist, "VESK_VERILOG", "golden.v"));
    ASSERT_TRUE(f.move_r_dst());
    ASSERT_TRUE(CUT_VIMO_UTIL::is_ff_bypassed(f.r_dst));
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.netlist, "VESK_VERILOG", "revised.v"));
    ASSERT_EQ(vesk_verilog_to_blif("golden.v", "golden.blif"), "");
    ASSERT_EQ(vesk_verilog_to_blif("revised.v", "revised.blif"), "");
    EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 30), "equivalent");

    const std::string revised = file_contents("revised.v");
    const std::string dst = escaped("\\" + f.r_dst->get_name() + " ");
    std::smatch slot;
    ASSERT_TRUE(std::regex_search(revised, slot, std::regex(R"(  initial (\\\S+~IRTM ) = 1'b([01]);)")));
    struct BREAK {
      const char* name;
      std::string text;
    } breaks[] = {
        // The bypassed register kept as a register.
        {"bypassed kept", std::regex_replace(revised, std::regex("  assign " + dst + " = (.*);"),
                                             "  always @(posedge \\clk ) \\" + f.r_dst->get_name() + "  <= $1;")},
        // The slot register's power-up flipped.
        {"power-up flipped",
         std::regex_replace(revised, std::regex("  initial " + escaped(slot[1]) + " = 1'b[01];"),
                            "  initial " + slot[1].str() + " = 1'b" + (slot[2] == "1" ? "0" : "1") + ";")},
    };
    for (BREAK& b : breaks) {
      SCOPED_TRACE(b.name);
      ASSERT_NE(b.text, revised);
      if (std::string(b.name) == "bypassed kept")
        b.text = std::regex_replace(b.text, std::regex("  wire " + dst + ";"), "  reg \\" + f.r_dst->get_name() + " ;");
      std::ofstream("broken.v") << b.text;
      ASSERT_EQ(vesk_verilog_to_blif("broken.v", "broken.blif"), "");
      EXPECT_NE(vesk_seq_equivalent("golden.blif", "broken.blif", 30), "equivalent");
    }
  }
}

// On family 28 a slot register that would power up low powers up high and
// stores the inverted value: the logic around it is inverted and the design
// stays sequentially equivalent from power-up.
TEST(IrtmDumps, OnFamily28ALowSlotRegisterIsInvertedAround) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  SLOT_MOVE_DESIGN f(DEV_FAMILY_MORROWDALE, true);
  for (CDB_ATOM_NODE* atom : f.b.netlist().nodes())
    if (atom->is_ff()) atom->set_power_up_high(false);
  f.start();
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.netlist, "VESK_VERILOG", "golden.v"));
  ASSERT_TRUE(f.move_r_dst());
  ASSERT_TRUE(CUT_VIMO_UTIL::is_ff_bypassed(f.r_dst));
  int slot_high = 0, inverters = 0;
  for (const CDB_ATOM_NODE* atom : f.netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    slot_high += atom->is_ff() && util()->is_vimo(atom) && atom->get_power_up_high();
    inverters += atom->is_lcell_comb() && has(atom->get_name(), "IRTM");
  }
  EXPECT_EQ(slot_high, 1);
  EXPECT_GE(inverters, 1);
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.netlist, "VESK_VERILOG", "revised.v"));
  ASSERT_EQ(vesk_verilog_to_blif("golden.v", "golden.blif"), "");
  ASSERT_EQ(vesk_verilog_to_blif("revised.v", "revised.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 30), "equivalent");
}

// A bypassed ALM register rb that powers up high (as a forward move of a
// high register leaves it) starts at 1 once a move re-enables it: a forward
// move of r across the buffer l in front of rb, or a backward move of s into
// rb, is kept only when the moved register powers up high too, and the design
// stays equivalent from power-up either way.
TEST(IrtmDumps, AReEnabledRegisterStartsAtItsOwnPowerUp) {
  for (const bool backward : {false, true})
    for (const bool mover_high : {false, true}) {
      SCOPED_TRACE(testing::Message() << (backward ? "backward" : "forward") << ", mover high " << mover_high);
      SCOPED_TEMP_WORKING_DIRECTORY cwd;
      IRTM_FIXTURE f;
      CDB_ATOM_NODE* a = f.input("a");
      CDB_ATOM_NODE *mover, *rb;
      if (backward) {
        rb = f.reg("rb", a, 1, 1, 1);
        mover = f.reg("s", rb, 1, 1, 7);
        f.output("o", f.reg("after", mover, 2, 2, 1));
      } else {
        mover = f.reg("r", a, 1, 1, 1);
        rb = f.reg("rb", f.lut("l", {mover}, 0x1, 1, 1, 6), 1, 1, 7);  // unrouted behind l
        f.output("o", f.reg("after", rb, 2, 2, 1));
      }
      cga_current_interface()->set_bool_data(rb, CGA_BOOL_DATA_FF_BYPASS, true);
      rb->set_power_up_high(true);
      mover->set_power_up_high(mover_high);
      f.start();
      ASSERT_TRUE(f.dump("golden.v"));
      IRTM_FF* obj = f.ff(mover);
      obj->m_kind = backward ? IRTM_BACKWARD : IRTM_FORWARD;
      obj->m_repair = true;
      const bool planned = f.engine().build_move(obj);
      EXPECT_EQ(planned, mover_high);
      if (planned) {
        EXPECT_EQ(f.engine().top().m_enabled_ffs, std::vector<unsigned>{rb->get_location_index()});
        ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
        EXPECT_FALSE(CUT_VIMO_UTIL::is_ff_bypassed(rb));
      }
      if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
      EXPECT_EQ(f.equivalent_to("golden.v"), "equivalent");
      f.engine().move_stack().clear();
    }
}

}  // namespace

namespace {

// With vesk_irtm_dump_verilog a kept move leaves its "golden" and "improved"
// modules, which the outside check finds equivalent; an undone move leaves
// none.
TEST(IrtmDumps, EachKeptMoveDumpsItsNeighbourhood) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  SLOT_MOVE_DESIGN f(DEV_FAMILY_VARNEL);
  f.start(false);
  cfg_set_value("vesk_irtm_dump_verilog", "on");
  f.make_engine();
  ASSERT_TRUE(f.move_r_dst());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("vdump"))
    if (entry.path().extension() == ".v") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].find("finalize_irtm_golden"), std::string::npos) << files[0];
  EXPECT_NE(files[1].find("finalize_irtm_improved"), std::string::npos) << files[1];
  // The dump writes the bypassed register as a register cell with BOOL_5
  // set, which the primitive models read as a wire.
  EXPECT_TRUE(has(file_contents("vdump/" + files[1]), "BOOL_5"));
  ASSERT_EQ(vesk_dump_to_blif("vdump/" + files[0], "irtm_golden", "golden.blif"), "");
  ASSERT_EQ(vesk_dump_to_blif("vdump/" + files[1], "irtm_improved", "improved.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("golden.blif", "improved.blif", 30), "equivalent");
}

}  // namespace

namespace {

TEST(IrtmDumps, AnUndoneMoveLeavesNoDump) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  SLOT_MOVE_DESIGN f(DEV_FAMILY_VARNEL);
  f.start(false);
  cfg_set_value("vesk_irtm_dump_verilog", "on");
  f.make_engine();
  host_test::vcm_force_next_implement_status(4);
  ASSERT_FALSE(f.move_r_dst());
  int dumps = 0;
  if (std::filesystem::exists("vdump"))
    for (const auto& entry : std::filesystem::directory_iterator("vdump")) dumps += entry.path().extension() == ".v";
  EXPECT_EQ(dumps, 0);
}

}  // namespace
