// Duplication edits keep the design's function: the Verilog dumps before and
// after, read by yosys, are compared by berkeley-abc's sequential check.
#include <unistd.h>

#include <filesystem>

#include "modify/vesk_ctree.h"
#include "vesk_amu_fixture.h"
#include "vesk_run_program.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;

// SetUp skips the test when yosys or berkeley-abc is missing, then dumps the untouched design as
// golden.blif; check() dumps the edited design as revised.blif and compares the two with abc's
// dsec.
class AmuEquivalence : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"yosys", "berkeley-abc"})
      if (!program_on_path(tool)) GTEST_SKIP() << tool << " is not installed; equivalence not checked";
    // The directory name joins the process id and the test name, so that runs in parallel do not
    // share files.
    m_dir = fs::temp_directory_path() /
            ("vesk_amu_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    ASSERT_TRUE(to_blif("golden")) << m_error;
  }
  void TearDown() override {
    // m_dir stays empty when SetUp skips before setting it, and then nothing is removed.
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  bool to_blif(const std::string& name) {
    const std::string verilog = (m_dir / (name + ".v")).string();
    if (!VLGO_NETLIST_WRITER::write(f.netlist, "VESK_VERILOG", verilog)) {
      m_error = "writer failed";
      return false;
    }
    // The script flattens the design, maps it to simple gates and unmaps flip-flops, so that both
    // dumps reach abc as gate-level BLIF.
    const PROGRAM_RESULT yosys = run_program(
        {"yosys", "-q", "-p",
         "hierarchy -top VESK_VERILOG; proc; flatten; techmap; opt_clean; dffunmap; "
         "abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif " + (m_dir / (name + ".blif")).string(),
         verilog});
    // The yosys output is kept whatever the status, so it can serve as the failure message.
    m_error = yosys.output;
    return yosys.status == 0;
  }

  // "equivalent", or what the tools said instead.
  std::string check() {
    if (!to_blif("revised")) return "yosys: " + m_error;
    const PROGRAM_RESULT abc = run_program(
        {"berkeley-abc", "-c",
         "dsec " + (m_dir / "golden.blif").string() + " " + (m_dir / "revised.blif").string()});
    // Equivalence is judged from abc's printed verdict, not from its exit status.
    return abc.output.find("Networks are equivalent") != std::string::npos ? "equivalent" : abc.output;
  }

  VESK_AMU_FIXTURE f;
  fs::path m_dir;
  std::string m_error;
};

// A copy of r1 fed like r1 takes over r1's load, inside a kept try.
void duplicate_r1(VESK_AMU_FIXTURE& f) {
  CDB_ATOM_NODE* copy = f.amu->duplicate_register(f.r1, "dup", false);
  VESK_CONNECTION d;
  d.oterm = f.in(f.r1, DB_DATA_IN)->get_source();
  d.iterm = f.in(copy, DB_DATA_IN);
  f.amu->connect_iterm(d, true);
  f.amu->move_all_loads(f.out(f.r1), f.out(copy));
}

TEST_F(AmuEquivalence, DuplicateRegisterTakingTheLoadsIsEquivalent) {
  VESK_CTREE_MARKER* m = f.amu->ctree()->get_marker();
  duplicate_r1(f);
  f.amu->ctree()->free_marker(m);
  EXPECT_EQ(check(), "equivalent");
}

TEST_F(AmuEquivalence, DupOtermOfALutAndOfARegisterIsEquivalent) {
  VESK_CTREE_MARKER* m = f.amu->ctree()->get_marker();
  ASSERT_NE(f.amu->dup_oterm(f.out(f.l1), {f.in(f.o2, DB_DATA_IN)}), nullptr);
  ASSERT_NE(f.amu->dup_oterm(f.out(f.r1), {f.in(f.o1, DB_DATA_IN)}), nullptr);
  f.amu->ctree()->free_marker(m);
  EXPECT_EQ(check(), "equivalent");
}

// An undone try must still be equivalent to the golden design. A copy of l1 with its output
// inverted, feeding o2, must then be caught as not equivalent.
TEST_F(AmuEquivalence, AnUndoneTryIsEquivalentAndAWrongCopyIsCaught) {
  VESK_CTREE_MARKER* m = f.amu->ctree()->get_marker();
  duplicate_r1(f);
  f.amu->ctree()->goto_marker(m);
  f.amu->ctree()->free_marker(m);
  EXPECT_EQ(check(), "equivalent");

  CDB_ATOM_OTERM* copy = f.amu->dup_oterm(f.out(f.l1), {f.in(f.o2, DB_DATA_IN)});
  ASSERT_NE(copy, nullptr);
  f.amu->invert_lut_output(copy);
  EXPECT_NE(check(), "equivalent");
}

}  // namespace
