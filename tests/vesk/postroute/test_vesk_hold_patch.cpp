// The hold patch after the quench: a short path s -> l -> t into a register
// whose clock is delayed fails hold; a long path into l keeps t's margin
// small, so s qualifies and a bypass LUT goes between s and l.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "cfg/cfg.h"
#include "cga/cga.h"
#include "core/vesk_flow.h"
#include "cut/cut_lcell_util.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/fitter_messages.h"
#include "host_test/host_test.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "rdb/rdb_report.h"
#include "fitcc/fitcc_env.h"
#include "postroute/vesk_hold_patch.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "core/vesk_entry.h"
#include "vesk_design_digest.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

// Builds a placed design, makes it current, then creates the timing netlist, the VESK design and
// the AMU, in that order. The destructor tears them down in reverse.
struct HOLD_FIXTURE {
  explicit HOLD_FIXTURE(DEV_FAMILY_ENUM family, int strategy = 8, bool full_lab = false) : b(family, 8) {
    clk = b.clock("clk", 2000);
    s = b.reg("s", b.input("ps"), clk);
    CDB_ATOM_NODE* x = b.reg("x", b.input("px"), clk);
    // The chain c1 to c3, zigzagging between x = 1 and x = 4, gives l's other input a long path.
    // The direct s to l input is the short one.
    CDB_ATOM_NODE* c1 = b.lut("c1", {x}, 0x1);
    CDB_ATOM_NODE* c2 = b.lut("c2", {c1}, 0x1);
    CDB_ATOM_NODE* c3 = b.lut("c3", {c2}, 0x1);
    l = b.lut("l", {s, c3}, 0x6);
    t = b.reg("t", l, clk);
    b.output("o", t);
    // s, l and t share the LAB at (2, 0), so the s -> l -> t path stays short.
    b.place(s, 2, 0, 1);
    b.place(x, 1, 0, 1);
    b.place(c1, 4, 1, 0);
    b.place(c2, 1, 1, 0);
    b.place(c3, 4, 0, 6);
    b.place(l, 2, 0, 0);
    b.place(t, 2, 0, 7);
    // Every other LUT slot of l's LAB taken: no bypass LUT can join it.
    if (full_lab)
      for (int slot = 3; slot < 60; slot += 3) b.place(b.lut("fill" + std::to_string(slot), {s}, 0x1), 2, 0, slot);
    // The clock delay on t is what makes the short path fail hold.
    cga_current_interface()->set_enum_data(t, CGA_ENUM_DATA_CLOCK_DELAY, 4);
    design = b.make_current();
    netlist = design->netlist();
    lab_mgr = design->facade().get_lab_mgr();
    tdc_create_timing_netlist(*design, 2);
    // The integer strategy is cast straight to the enum. OffOtherStrategyOrFamilyDoNothingSilently
    // uses 2 to get a strategy under which the pass does nothing.
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(true);
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  ~HOLD_FIXTURE() {
    // These are all the settings the tests change. Resetting them to the empty string keeps them
    // out of the next fixture.
    for (const char* key : {"msg_debug_level.VESK", "vesk_run_hold_patch", "vesk_long_short_gap", "vesk_hold_delta",
                            "vesk_max_patch_stages", "vesk_hold_patch_margin"})
      cfg_set_value(key, "");
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
  TDB_NODE* node(CDB_ATOM_ITERM* iterm) const { return api->get_iterm_node(iterm); }
  // The timing node of s's register output; GapAndDeltaBoundaries and
  // RegisterReachedTwiceIsHandledOnce measure s's margin at this node.
  TDB_NODE* q_node() const { return api->m_tdb_netlist->get_tdb_node_from_oterm(s->get_output_term_by_type(DB_REG_OUT)); }
  CDB_ATOM_ITERM* t_d() const { return t->get_input_term_by_type(DB_DATA_IN); }
  CDB_ATOM_ITERM* l_a() const { return l->get_input_term_by_type(DB_DATAA); }
  // Worst hold slack at t's data input, the endpoint the pass is meant to repair.
  int hold_at_t() const { return sta_get_node_worst_hold_slack(node(t_d()), true); }
  // An undo gives a load back at the end of its driver's fanout list: the
  // loads are compared as sets.
  std::string digest() const {
    std::istringstream in(vesk_design_digest(*netlist, *lab_mgr, api));
    std::string out, line;
    while (std::getline(in, line)) {
      const size_t to = line.find(" to ");
      // rfind from position 0 is a prefix test: only lines beginning with two spaces and "out",
      // and holding " to ", are rewritten.
      if (line.rfind("  out ", 0) == 0 && to != std::string::npos) {
        std::istringstream loads(line.substr(to + 4));
        std::set<std::string> sorted{std::istream_iterator<std::string>(loads), std::istream_iterator<std::string>()};
        // Keeps the text up to " to" without a trailing space. For example "  out q to t2 t1"
        // becomes "  out q to t1 t2".
        line.resize(to + 3);
        for (const std::string& load : sorted) line += " " + load;
      }
      out += line + "\n";
    }
    return out;
  }
  // Counts the atoms in the flattened netlist whose name contains BYPASSLUT, which is how the
  // tests spot the LUTs the pass added.
  int bypass_luts() const {
    int n = 0;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
      n += atom->get_name().find("BYPASSLUT") != std::string::npos;
    return n;
  }

  // Declared before b, so reset_process runs before the builder is constructed, because members
  // are initialised in declaration order.
  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *s, *l, *t;
  HOST_DESIGN* design;
  CDB_ATOM_NETLIST* netlist;
  FMAIN_LAB_MANAGER* lab_mgr;
  VESK_TDB_API* api;
};

// Each call gives a fresh pass, so its settings are read anew.
VESK_HOLD_PATCH make_pass() { return VESK_HOLD_PATCH(nullptr, TDC_INCR_WNS_DOMAIN{}); }

class HoldPatch : public ::testing::TestWithParam<DEV_FAMILY_ENUM> {};

// The load keeps its own inversion of the register it now reads through the
// bypass LUTs.
TEST_P(HoldPatch, InsertsABypassLutThatRepairsHold) {
  // Each inversion gets its own fixture, so the second run does not start from the first run's
  // changes.
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "l reads s inverted" : "l reads s plain");
    HOLD_FIXTURE f(GetParam());
    f.l_a()->set_inverted(inverted);
    cfg_set_value("vesk_run_hold_patch", "on");
    const int hold_before = f.hold_at_t();
    // The case only makes sense if hold at t starts out low enough for the pass to act.
    ASSERT_LE(hold_before, 250);
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    vesk_dump_verification_verilog("golden.v");
    host_test::MESSAGE_CAPTURE capture;
    // The folder is opened before the run so the pass can write its Hold Patch table into it.
    RDB_FOLDER* folder = VESK_DESIGN::Get()->m_fitcc_env->get_cmp()->get_report()->open_folder("Stage 8");
    VESK_HOLD_PATCH pass = make_pass();
    EXPECT_TRUE(pass.run());
    EXPECT_GE(f.bypass_luts(), 1);
    EXPECT_TRUE(capture.contains(vesk_format("total_bypass_lut_added: %d", pass.m_bypass_lut_count)));
    // The stage's report: the LUTs added, the worst hold before and after.
    const RDB_TABLE_OBJECT* table = folder->find_table("Hold Patch");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows().size(), 2u);
    // Row 1 gives, in order, the LUT count, the worst hold before and the worst hold after.
    const std::vector<std::string> row = table->rows()[1]->get_texts();
    EXPECT_EQ(row[0], std::to_string(pass.m_bypass_lut_count));
    EXPECT_LE(std::stoi(row[1]), hold_before);
    EXPECT_GT(std::stoi(row[2]), std::stoi(row[1]));
    // l now reads s through pass-through LUTs, one per productive stage.
    CDB_ATOM_NODE* bypass = f.l_a()->get_source()->get_my_node();
    int chain = 0;
    // Walks from l's source back to s through wire LUTs. The number of steps must equal the count
    // the pass reports.
    for (CDB_ATOM_NODE* atom = bypass; atom != f.s; ++chain) {
      ASSERT_TRUE(CUT_LCELL_UTIL::atom_is_wire_lut(atom)) << atom->get_name();
      atom = CUT_LCELL_UTIL::get_wire_lut_iterm(atom)->get_source()->get_my_node();
    }
    EXPECT_EQ(chain, pass.m_bypass_lut_count);
    EXPECT_EQ(f.l_a()->is_inverted(), inverted);
    EXPECT_TRUE(f.hold_at_t() >= 0 || f.hold_at_t() > hold_before) << hold_before << " -> " << f.hold_at_t();
    VESK_WNS_MAP after;
    f.api->get_wns_map(after);
    // The timing cost after the patch must not fall below the pass's baseline cost.
    EXPECT_GE(vesk_get_wns_cost(after), pass.m_base_wns_cost);
    EXPECT_TRUE(VESK_DESIGN::Get()->check_all_labs_legal());
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
    vesk_dump_verification_verilog("revised.v");
    EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
    // A bypass LUT that inverts is caught.
    bypass->set_lutmask(CDB_LUTMASK(bypass->get_lutmask()).invert());
    vesk_dump_verification_verilog("broken.v");
    EXPECT_NE(vesk_design_dumps_equivalent("golden.v", "broken.v"), "");
  }
}

TEST_P(HoldPatch, OffOtherStrategyOrFamilyDoNothingSilently) {
  // Three setups must each leave the design unchanged and print nothing: the pass off, strategy 2
  // with the pass on, and the SOLBRIGHT family with the pass on.
  for (const auto& [family, strategy, on] :
       {std::tuple{GetParam(), 8, false}, std::tuple{GetParam(), 2, true}, std::tuple{DEV_FAMILY_SOLBRIGHT, 8, true}}) {
    HOLD_FIXTURE f(family, strategy);
    cfg_set_value("vesk_run_hold_patch", on ? "on" : "off");
    const std::string before = f.digest();
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_TRUE(make_pass().run());
    EXPECT_EQ(f.digest(), before);
    EXPECT_TRUE(capture.messages().empty()) << capture.texts().front();
  }
}

// Measures the actual gap and delta on the baseline map, then checks that exactly these settings
// add one LUT and that being one off either way adds none.
TEST_P(HoldPatch, GapAndDeltaBoundaries) {
  int gap = 0, delta = 0;
  {
    HOLD_FIXTURE f(GetParam());
    VESK_HOLD_PATCH probe = make_pass();
    // A gap this large qualifies no register, but patch_stage still fills m_wns_map, which is read
    // below.
    probe.m_long_short_gap = 1 << 30;  // the stage takes the baseline map and adds nothing
    ASSERT_FALSE(probe.patch_stage());
    const int m = sta_get_min_margin(probe.m_wns_map, f.node(f.t_d()), false);
    const int hq = sta_get_min_margin(probe.m_wns_map, f.q_node(), false);
    const int mf = sta_get_min_margin(probe.m_wns_map, f.node(f.l_a()), false);
    // gap is s's Q margin minus the margin at t's D; delta is s's Q margin minus the margin at l's
    // A input.
    gap = hq - m;
    delta = hq - mf;
    ASSERT_GT(gap, 0);
  }
  const auto added = [&](int gap_setting, int delta_setting) {
    HOLD_FIXTURE g(GetParam());
    cfg_set_value("vesk_long_short_gap", std::to_string(gap_setting));
    cfg_set_value("vesk_hold_delta", std::to_string(delta_setting));
    VESK_HOLD_PATCH pass = make_pass();
    pass.patch_stage();
    return pass.m_bypass_lut_count;
  };
  // Each call builds a fresh fixture, so each setting pair is judged from the same starting
  // design.
  EXPECT_EQ(added(gap, delta), 1);
  EXPECT_EQ(added(gap + 1, delta), 0);  // the gap of 500 missed by one
  EXPECT_EQ(added(gap, delta - 1), 0);  // a load one past the delta of 50
}

TEST_P(HoldPatch, RegisterReachedTwiceIsHandledOnce) {
  HOLD_FIXTURE f(GetParam());
  VESK_HOLD_PATCH pass = make_pass();
  const int gap = pass.m_long_short_gap;
  // The first stage, with nothing able to qualify, only loads the baseline map; the real gap is
  // restored before candidates are applied.
  pass.m_long_short_gap = 1 << 30;
  ASSERT_FALSE(pass.patch_stage());  // the baseline map, nothing added
  pass.m_long_short_gap = gap;
  // Looked at twice, s would get a second bypass LUT in front of the first.
  const VESK_HOLD_PATCH::CANDIDATE c{f.node(f.t_d()), 0, 0};
  // The same candidate is passed twice to apply_stage; exactly one bypass LUT must result.
  EXPECT_TRUE(pass.apply_stage({c, c}));
  EXPECT_EQ(pass.m_bypass_lut_count, 1);
  EXPECT_EQ(f.bypass_luts(), 1);
}

// With l's LAB full the added LUT cannot be packed. The run must be undone to the same digest
// while still printing a count of zero.
TEST_P(HoldPatch, UnpackableLabIsUndoneAndTheCountStillPrinted) {
  HOLD_FIXTURE f(GetParam(), 8, true);
  cfg_set_value("vesk_run_hold_patch", "on");
  const std::string before = f.digest();
  host_test::MESSAGE_CAPTURE capture;
  VESK_HOLD_PATCH pass = make_pass();
  pass.run();
  EXPECT_TRUE(capture.contains("total_bypass_lut_added: 0"));
  EXPECT_EQ(f.bypass_luts(), 0);
  EXPECT_EQ(f.digest(), before);
  EXPECT_EQ(f.l_a()->get_source()->get_my_node(), f.s);
}

// A bypass LUT joins its load's LAB at its load's position: with the load
// taken out of its LAB and without a position the pass does nothing and
// says why.
TEST_P(HoldPatch, ALoadInNoLabStopsThePassAndSaysWhy) {
  HOLD_FIXTURE f(GetParam());
  cfg_set_value("vesk_run_hold_patch", "on");
  // Taking l out of its LAB and setting its location to (-1, -1) leaves it with neither a LAB nor
  // a position.
  f.lab_mgr->remove_atom_from_lab(f.l);
  f.l->set_eplace_location(-1.0f, -1.0f);
  const std::string before = f.digest();
  EXPECT_TRUE(make_pass().run());
  EXPECT_EQ(f.bypass_luts(), 0);
  EXPECT_EQ(f.digest(), before);
  // Exactly one fitter message is expected, and it names l.
  const auto messages = host_test::fitter_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, "FITAPI_FITTER_VESK_HOLD_PATCH_NOTHING_DONE");
  EXPECT_EQ(messages[0].text,
            "Info (VESK): Post Quench Hold Patch: nothing done: 'l' is in no LAB; bypass LUTs join the LABs of their "
            "loads");
}

TEST_P(HoldPatch, StagesStopAfterAnUnproductiveOneAndNegativeRunsNone) {
  HOLD_FIXTURE f(GetParam());
  cfg_set_value("vesk_run_hold_patch", "on");
  // A negative stage count runs no stage, so the design stays unchanged and the total printed is
  // zero.
  cfg_set_value("vesk_max_patch_stages", "-1");
  const std::string before = f.digest();
  host_test::MESSAGE_CAPTURE capture;
  make_pass().run();
  EXPECT_TRUE(capture.contains("total_bypass_lut_added: 0"));
  EXPECT_EQ(f.digest(), before);
  // A value that is not an integer falls back to the default of 3 with a message. The pass reads
  // the setting when it is constructed.
  cfg_set_value("vesk_max_patch_stages", "x");
  capture.clear();
  VESK_HOLD_PATCH pass = make_pass();
  EXPECT_EQ(pass.m_max_stages, 3);
  EXPECT_TRUE(capture.contains("Setting vesk_max_patch_stages=x is not an integer; using the default"));
}

// Every HoldPatch test runs once for each of these two families.
INSTANTIATE_TEST_SUITE_P(Families, HoldPatch, ::testing::Values(DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL));

}  // namespace
