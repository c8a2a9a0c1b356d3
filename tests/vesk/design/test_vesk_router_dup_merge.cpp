// Router-duplicated registers folded back into their partner: loads moved,
// the copy deleted, the function unchanged (yosys and berkeley-abc compare
// the Verilog dumps before and after).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cfg/cfg.h"
#include "design/host_design.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_atom_attr.h"
#include "design_builder.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "tdc/tdc_accessories.h"
#include "util/vesk_message.h"
#include "vesk_run_program.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;

//   l = a & b;  r <- l (slot 1);  copy <- l (slot 2, its name from the test)
//   o1 <- r;  o2 <- copy;  o3 <- m = copy ^ a
struct MERGE_FIXTURE {
  // copy_name decides how the copy is named, and copy_loads false leaves the copy without loads;
  // the timing netlist is made here because start asserts that the VESK design got a timing API.
  explicit MERGE_FIXTURE(const std::string& copy_name, bool copy_loads = true) {
    clk = b.clock("clk", 2000);
    a = b.input("a");
    CDB_ATOM_NODE* bb = b.input("b");
    l = b.lut("l", {a, bb}, 0x1);
    r = b.reg("r", l, clk);
    copy = b.reg(copy_name, l, clk);
    b.output("o1", r);
    if (copy_loads) {
      b.output("o2", copy);
      b.output("o3", b.lut("m", {copy, a}, 0x6));
    }
    b.place(l, 1, 0, 0);
    b.place(r, 1, 0, 1);
    b.place(copy, 1, 0, 2);
    design = b.make_current();
    lab_mgr = design->facade().get_lab_mgr();
    tdc_create_timing_netlist(*design, 2);
  }
  // Must run after construction and before any merge call; it opens the VESK design and the AMU
  // instance that the destructor destroys.
  void start() {
    vesk_create_design(VESK_POST_CLUSTER, VESK_OPTIONS{});
    VESK_AMU::create_instance(true);
    ASSERT_NE(vesk()->m_tdb_api, nullptr);
  }
  ~MERGE_FIXTURE() {
    // Tears down in reverse order of start, the AMU before the design.
    VESK_AMU::destroy_instance();
    vesk_delete_design();
  }
  VESK_DESIGN* vesk() const { return VESK_DESIGN::Get(); }

  // Declared before b, so member order runs reset_process before the builder is constructed.
  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *a, *l, *r, *copy;
  HOST_DESIGN* design;
  FMAIN_LAB_MANAGER* lab_mgr;
};

TEST(RouterDupMerge, CopyFoldsIntoItsPartner) {
  MERGE_FIXTURE f("r~DUPLICATE");
  f.start();
  std::vector<CDB_ATOM_ITERM*> loads;
  // The loads are taken before the merge: o2 and the input of m, two in all.
  for (CDB_ATOM_ITERM* load : f.copy->get_single_oterm()->fanout()) loads.push_back(load);
  ASSERT_EQ(loads.size(), 2u);
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  f.vesk()->merge_router_duplicated_registers();
  EXPECT_TRUE(capture.contains("Merged 1 router duplicated registers"));
  // Each former load of the copy now reads r's output.
  for (CDB_ATOM_ITERM* load : loads) EXPECT_EQ(load->get_source(), f.r->get_single_oterm());
  EXPECT_FALSE(f.copy->is_alive());
  // The copy's slot 2 in the LAB is emptied.
  EXPECT_EQ(f.lab_mgr->lab_slots(0)[2], nullptr);
  std::string why;
  EXPECT_TRUE(f.design->netlist()->verify(&why)) << why;
}

// Each case spoils one condition on a fresh fixture; the merge must then report 0 merged and leave
// the copy alive with its loads.
TEST(RouterDupMerge, CandidatesThatFailAreLeftAlone) {
  struct CASE {
    const char* what;
    const char* name;
    void (*spoil)(MERGE_FIXTURE&);
  };
  const CASE cases[] = {
      {"the bare suffix", "DUPLICATE", [](MERGE_FIXTURE&) {}},
      {"no partner", "r~DUPLICATE", [](MERGE_FIXTURE& f) { f.lab_mgr->remove_atom_from_lab(f.r); }},
      {"another driver", "r~DUPLICATE",
       [](MERGE_FIXTURE& f) {
         CDB_ATOM_ITERM* d = f.copy->get_input_term_by_type(DB_DATA_IN);
         f.design->netlist()->disconnect(d);
         f.design->netlist()->connect(f.a->get_single_oterm(), d);
       }},
      {"timing don't-touch", "r~DUPLICATE",
       [](MERGE_FIXTURE& f) {
         f.vesk()->m_tdb_api->m_dont_touch->set(f.copy, VESK_TDB_API::DONT_TOUCH_CROSS_CLOCK_SOURCE);
       }},
      {"the copy reads its data input inverted", "r~DUPLICATE",
       [](MERGE_FIXTURE& f) { f.copy->get_input_term_by_type(DB_DATA_IN)->set_inverted(true); }},
      {"an input without a single usage type", "r~DUPLICATE",
       [](MERGE_FIXTURE& f) {
         // The two registers gain different extra inputs.
         f.copy->create_input_term(DB_SDATA);
         f.r->create_input_term(DB_SLOAD);
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    MERGE_FIXTURE f(c.name);
    f.start();
    c.spoil(f);
    host_test::THROWING_INTERNAL_ERRORS throwing;
    cfg_set_value("msg_debug_level.VESK", "2");
    host_test::MESSAGE_CAPTURE capture;
    f.vesk()->merge_router_duplicated_registers();
    EXPECT_TRUE(capture.contains("Merged 0 router duplicated registers"));
    EXPECT_TRUE(f.copy->is_alive());
    EXPECT_TRUE(f.copy->get_single_oterm()->has_fanout());
  }
}

TEST(RouterDupMerge, CopyWithoutLoadsHasNoOutputToMerge) {
  MERGE_FIXTURE f("r~DUPLICATE", false);
  f.start();
  // Without loads there is no single fanout output: nothing to merge.
  EXPECT_FALSE(f.vesk()->merge_duplicate_register(f.copy));
  // A null node is refused with false as well.
  EXPECT_FALSE(f.vesk()->merge_duplicate_register(nullptr));
}

class RouterDupMergeEquivalence : public ::testing::Test {
 protected:
  // Skips when yosys or berkeley-abc is missing from the path; the directory name carries the
  // process id so concurrent runs get separate directories.
  void SetUp() override {
    for (const char* tool : {"yosys", "berkeley-abc"})
      if (!program_on_path(tool)) GTEST_SKIP() << tool << " is not installed; equivalence not checked";
    m_dir = fs::temp_directory_path() / ("vesk_merge_" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // m_dir stays empty when SetUp skipped before creating it.
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }
  // Returns an empty string on success and otherwise the writer or yosys error text, so an
  // ASSERT_EQ against "" prints the failure; the BLIF goes next to the Verilog in m_dir.
  std::string to_blif(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    const std::string verilog = (m_dir / (name + ".v")).string();
    if (!VLGO_NETLIST_WRITER::write(netlist, "VESK_VERILOG", verilog)) return "writer failed";
    const PROGRAM_RESULT yosys = run_program(
        {"yosys", "-q", "-p",
         "hierarchy -top VESK_VERILOG; proc; flatten; techmap; opt_clean; dffunmap; "
         "abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif " +
             (m_dir / (name + ".blif")).string(),
         verilog});
    return yosys.status == 0 ? "" : yosys.output;
  }
  fs::path m_dir;
};

TEST_F(RouterDupMergeEquivalence, MergedNetlistIsEquivalent) {
  MERGE_FIXTURE f("r~DUPLICATE");
  f.start();
  // The golden dump is taken before the merge and the revised one after it, from the same netlist.
  ASSERT_EQ(to_blif(f.design->netlist(), "golden"), "");
  f.vesk()->merge_router_duplicated_registers();
  ASSERT_FALSE(f.copy->is_alive());
  ASSERT_EQ(to_blif(f.design->netlist(), "revised"), "");
  // The test passes only if abc's dsec output contains the equivalence phrase.
  const PROGRAM_RESULT abc = run_program(
      {"berkeley-abc", "-c",
       "dsec " + (m_dir / "golden.blif").string() + " " + (m_dir / "revised.blif").string()});
  EXPECT_NE(abc.output.find("Networks are equivalent"), std::string::npos) << abc.output;
}

}  // namespace
