// The move and duplicate tricks on small placed designs whose estimates are
// exact (family-50 delays, one clock of 2000 ps; see the evaluator's tests):
// which solutions each mode proposes, the loads a copy takes, and the
// solutions tried through the apply engine, kept or undone.
#include <gtest/gtest.h>

#include <filesystem>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "diag/vesk_verilog.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vesk_copy_equivalence.h"
#include "vesk_legal_fixture.h"
#include "vesk_test_support.h"

namespace {

// a (1,1) -> r (2,1) -> b1 (6,1), b2 (far_x, far_y). With b2 at (5,2) the
// best place of r is a move to (4,1) (margin 55); with b2 at (1,3) a move
// there would cost b2 more than it gains, and a copy at (4,1) feeding b1 alone
// reaches 55.
struct MdupTest : ::testing::Test {
  // A clock of 400 ps: r -> b1 fails by 80 ps, so a better place shows in the WNS.
  MdupTest() : f(DEV_FAMILY_SOLBRIGHT, 30), clk(f.b.clock("fast", 400)) {}
  CDB_ATOM_NODE* reg_at(const std::string& name, CDB_ATOM_NODE* d, int x, int y) {
    CDB_ATOM_NODE* reg = f.b.reg(name, d ? d : f.b.input(name + "_d"), clk);
    f.b.place(reg, x, y, 1);
    return reg;
  }
  void build(int far_x, int far_y) {
    a = reg_at("a", nullptr, 1, 1);
    r = reg_at("r", a, 2, 1);
    b1 = reg_at("b1", r, 6, 1);
    b2 = reg_at("b2", r, far_x, far_y);
    f.start(VESK_POST_CLUSTER);
    target = f.lab_at(4, 1);
    f.lab_at(5, 1);
  }
  CDB_ATOM_ITERM* sink(CDB_ATOM_NODE* reg) const { return reg->get_input_term_by_type(DB_DATA_IN); }
  // The names of the generator's solutions for (r, b1), with a copy's loads.
  std::vector<std::string> generated(VESK_SOLN_GENERATOR& g) {
    VESK_APPLY engine;
    engine.refresh_wns_map();
    std::vector<std::string> names;
    std::unique_ptr<VESK_APPLY_DRIVER> driver(g.create_driver(&engine, r->get_single_oterm(), sink(b1)));
    if (!driver) return {"no driver"};
    driver->m_driver_oterm = r->get_single_oterm();
    driver->m_sink_iterm = sink(b1);
    std::vector<VESK_APPLY_SOLN*> out;
    g.generate(&engine, driver.get(), out);
    for (VESK_APPLY_SOLN* s : out) {
      std::string name = s->name();
      if (auto* dup = dynamic_cast<VESK_DUP_SOLN*>(s)) {
        for (CDB_ATOM_ITERM* l : dup->m_loads) name += " " + l->get_my_node()->get_name();
        name += vesk_format(" @(%d,%d)", dup->m_x, dup->m_y);
      }
      if (auto* move = dynamic_cast<VESK_MOVE_SOLN*>(s)) name += vesk_format(" @(%d,%d)", move->m_x, move->m_y);
      names.push_back(name);
      delete s;
    }
    return names;
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *a = nullptr, *r = nullptr, *b1 = nullptr, *b2 = nullptr;
  int target = -1;
};

using Names = std::vector<std::string>;

TEST_F(MdupTest, ModesProposeMovesAndCopies) {
  build(1, 3);
  struct CASE {
    int mode;
    Names expected;
  };
  const CASE cases[] = {{0, {"DUP b1 @(4,1)"}}, {1, {"DUP b1 @(4,1)"}}, {2, {}}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.mode);
    VESK_MDUP g(c.mode, false);
    EXPECT_EQ(generated(g), c.expected);
  }
  // A copy that would take every timed load is a move: with a threshold
  // reaching b2 nothing is copied.
  cfg_set_value("vesk_dup_dist_threshold", "20");
  VESK_MDUP wide(1, false);
  EXPECT_EQ(generated(wide), Names{});
  // Registers may be moved but not copied.
  cfg_set_value("vesk_dup_dist_threshold", "0");
  cfg_set_value("vesk_disable_reg_dup", "on");
  VESK_MDUP no_reg(0, false);
  EXPECT_EQ(generated(no_reg), Names{});
  cfg_set_value("vesk_disable_flop_dup", "on");
  VESK_MDUP nothing(2, false);
  EXPECT_EQ(generated(nothing), Names{});
}

TEST_F(MdupTest, AMoveComesAloneWhereItBeatsTheCopy) {
  build(5, 2);
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    VESK_MDUP g(mode, false);
    EXPECT_EQ(generated(g), Names{"MOVE @(4,1)"});
  }
  // Asked for copies alone, b1 still gains from one.
  VESK_MDUP dup_only(1, false);
  EXPECT_EQ(generated(dup_only), Names{"DUP b1 @(4,1)"});
}

TEST_F(MdupTest, RdupTakesRegistersOnlyAndLoadsWithinItsWiderDistance) {
  CDB_ATOM_NODE* lut = f.b.lut("u", {f.b.input("p")}, 0x2);
  f.b.output("o", lut);
  build(1, 3);
  cfg_set_value("vesk_rdup_dist_threshold", "1");
  VESK_RDUP g(0);
  EXPECT_TRUE(g.accepts_driver(r->get_single_oterm()));
  EXPECT_FALSE(g.accepts_driver(lut->get_single_oterm()));
  EXPECT_EQ(generated(g), Names{"RDUP b1 @(4,1)"});
  // Without "any", only a register feeding a RAM or LUT-RAM qualifies.
  f.set_option("vesk_rdup_any", "off");
  VESK_RDUP ram_only(0);
  EXPECT_FALSE(ram_only.accepts_driver(r->get_single_oterm()));
}

TEST_F(MdupTest, IneligiblePairsGetNoDriver) {
  build(5, 2);
  VESK_MDUP g(0, false);
  VESK_APPLY engine;
  engine.refresh_wns_map();
  // A global sink.
  sink(b1)->set_global(1);
  EXPECT_EQ(g.create_driver(&engine, r->get_single_oterm(), sink(b1)), nullptr);
  sink(b1)->set_global(0);
  // The driver's own input, with the endpoint setting off.
  cfg_set_value("vesk_dup_move_endpoint", "off");
  VESK_MDUP no_endpoint(0, false);
  EXPECT_EQ(no_endpoint.create_driver(&engine, r->get_single_oterm(), sink(r)), nullptr);
  // An atom locked in place.
  f.lab_mgr->set_locks_enabled(true);
  f.lab_mgr->set_atom_locked(r, true);
  EXPECT_EQ(g.create_driver(&engine, r->get_single_oterm(), sink(b1)), nullptr);
}

TEST_F(MdupTest, AnImprovingMoveIsKeptAtTheChosenLabAndBlacklisted) {
  build(5, 2);
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  VESK_MDUP g(2, false);
  VESK_APPLY engine;
  const bool accepted = engine.try_oterm(&g, r->get_single_oterm(), false);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(f.lab_mgr->lab_of_atom(r), target);
  EXPECT_TRUE(capture.contains("ACCEPT MOVE"));
  ASSERT_TRUE(engine.m_bump_blacklist);
  int marked = 0;
  EXPECT_TRUE(engine.m_bump_blacklist->get(r, marked) && marked == 1);
}

TEST_F(MdupTest, AWorseningCopyIsUndoneToTheSameNetlistAndTiming) {
  build(1, 3);
  VESK_APPLY engine;
  engine.refresh_wns_map();
  const std::string before = host_test::with_sorted_loads(f.digest());
  const int cost = vesk_get_wns_cost(engine.m_wns_map);
  // A copy for b1 placed far away: b1 gets worse.
  auto* soln = new VESK_DUP_SOLN(r->get_single_oterm(), {sink(b1)}, 100, false, f.lab_at(9, 5), 9, 5, nullptr);
  soln->m_oterm = r->get_single_oterm();
  soln->m_iterm = sink(b1);
  soln->m_engine = &engine;
  EXPECT_EQ(soln->touched_labs(), std::vector<int>{f.lab_mgr->lab_of_atom(b1)});
  EXPECT_FALSE(engine.try_soln(soln, true, false, false));
  delete soln;
  EXPECT_EQ(host_test::with_sorted_loads(f.digest()), before);
  VESK_WNS_MAP after;
  f.api->get_wns_map(after);
  EXPECT_EQ(vesk_get_wns_cost(after), cost);
}

TEST_F(MdupTest, AnImprovingCopyTakesExactlyItsLoadsAtTheChosenPlace) {
  build(1, 3);
  VESK_MDUP g(1, false);
  VESK_APPLY engine;
  const bool accepted = engine.try_target(&g, r->get_single_oterm(), sink(b1), false);
  ASSERT_TRUE(accepted);
  const CDB_ATOM_OTERM* copy = sink(b1)->get_source();
  ASSERT_NE(copy, r->get_single_oterm());
  EXPECT_EQ(f.lab_mgr->lab_of_atom(copy->get_my_node()), target);
  EXPECT_EQ(sink(b2)->get_source(), r->get_single_oterm());
  EXPECT_EQ(copy->get_my_node()->get_name().rfind("r~DUP", 0), 0u);
}

}  // namespace

namespace {

// The netlist's duplicate list names every copy the modification context
// makes, registers and LUTs, copies of copies too; the equivalence check's
// map keeps the registers, each with its root.
TEST_F(MdupTest, TheDuplicateListNamesEveryCopyWithItsOriginal) {
  CDB_ATOM_NODE* lut = f.b.lut("u", {f.b.input("p")}, 0x2);
  f.b.place(lut, 2, 3, 0);
  f.b.output("o", lut);
  build(5, 2);
  CDB_ATOM_OTERM* copy = f.amu->dup_oterm(r->get_single_oterm(), {sink(b1)});
  CDB_ATOM_OTERM* copy2 = f.amu->dup_oterm(copy, {sink(b1)});
  f.amu->dup_oterm(lut->get_single_oterm(), {});
  CDB_ATOM_NETLIST::DUPLICATE_OTERM_LIST list;
  f.design->netlist()->build_list_of_duplicate_oterms(list, false);
  std::vector<std::string> pairs;
  for (const auto& [dup, original] : list)
    pairs.push_back(dup->get_my_node()->get_name() + " <- " + (original ? original->get_my_node()->get_name() : "?"));
  EXPECT_EQ(pairs, (std::vector<std::string>{"r~DUP <- r", "r~DUP~DUP <- r~DUP", "u~DUP <- u"}));
  EXPECT_EQ(register_copy_map(*f.design->netlist(), {{"x", "r~DUP~DUP"}}),
            (REGISTER_COPY_MAP{{"r~DUP", "r"}, {"r~DUP~DUP", "r"}, {"x", "r"}}));
  EXPECT_EQ(copy2->get_my_node()->get_name(), "r~DUP~DUP");
}

}  // namespace

namespace {

// l (2,3) slot 0 feeds q in slot 1 of its ALE: a half-ALE pair.
TEST_F(MdupTest, AHalfAleMoveTakesBothAtomsToOnePlaceAndBlacklistsBoth) {
  CDB_ATOM_NODE* l = f.b.lut("l", {f.b.input("p")}, 0x2);
  f.b.place(l, 2, 3, 0);
  CDB_ATOM_NODE* q = reg_at("q", l, 2, 3);
  f.b.output("o", q);
  build(5, 2);
  VESK_APPLY engine;
  VESK_MOVE_SOLN soln(q->get_single_oterm(), l->get_single_oterm(), 10, target, 4, 1, nullptr);
  soln.m_engine = &engine;
  EXPECT_STREQ(soln.name(), "HALF-ALE MOVE");
  EXPECT_EQ(soln.target_lab(), target);
  ASSERT_TRUE(soln.implement());
  soln.commit();
  int x = -1, y = -1, lx = -2, ly = -2;
  q->get_eplace_location(x, y);
  l->get_eplace_location(lx, ly);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, 1));
  EXPECT_EQ(std::make_pair(lx, ly), std::make_pair(4, 1));
  int marked = 0;
  ASSERT_TRUE(engine.m_bump_blacklist);
  EXPECT_TRUE(engine.m_bump_blacklist->get(q, marked) && marked == 1);
  EXPECT_TRUE(engine.m_bump_blacklist->get(l, marked) && marked == 1);
  EXPECT_STREQ(VESK_MOVE_SOLN(q->get_single_oterm(), nullptr, 0, -1, 0, 0, nullptr).name(), "MOVE");
}

// With dumps on, only an accepted (committed) copy keeps its "orig" and "vesk" files.
TEST_F(MdupTest, ConeDumpsStayOnlyForCommittedCopies) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  build(1, 3);
  f.set_option("vesk_verify_write_verilog", "on");
  for (bool committed : {false, true}) {
    SCOPED_TRACE(committed);
    auto soln = std::make_unique<VESK_DUP_SOLN>(r->get_single_oterm(),
                                                std::vector<CDB_ATOM_ITERM*>{sink(committed ? b2 : b1)}, 55, false,
                                                target, 4, 1, nullptr);
    ASSERT_TRUE(soln->implement());
    ASSERT_TRUE(soln->m_verilog);
    const std::vector<std::string> files = soln->m_verilog->files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0].find("_orig"), std::string::npos);
    EXPECT_NE(files[1].find("_vesk"), std::string::npos);
    if (committed) soln->commit();
    soln.reset();
    for (const std::string& file : files) EXPECT_EQ(std::filesystem::exists(file), committed) << file;
  }
}

TEST_F(MdupTest, BdupTakesLutsFedOnlyByRegisters) {
  CDB_ATOM_NODE* src = reg_at("src", nullptr, 2, 3);
  CDB_ATOM_NODE* fed_by_reg = f.b.lut("u1", {src}, 0x2);
  CDB_ATOM_NODE* fed_by_lut = f.b.lut("u2", {fed_by_reg}, 0x2);
  f.b.output("o", fed_by_lut);
  build(5, 2);
  VESK_BDUP g;
  VESK_APPLY engine;
  CDB_ATOM_ITERM* load = fed_by_lut->get_input_term_by_type(DB_DATAA);
  std::unique_ptr<VESK_APPLY_DRIVER> some(g.create_driver(&engine, fed_by_reg->get_single_oterm(), load));
  EXPECT_NE(some, nullptr);
  std::unique_ptr<VESK_APPLY_DRIVER> none(g.create_driver(&engine, fed_by_lut->get_single_oterm(), load));
  EXPECT_EQ(none, nullptr);
  std::unique_ptr<VESK_APPLY_DRIVER> reg(g.create_driver(&engine, r->get_single_oterm(), sink(b1)));
  EXPECT_EQ(reg, nullptr);
  std::vector<VESK_APPLY_SOLN*> out;
  g.generate(&engine, nullptr, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_STREQ(out[0]->name(), "BI-DUP");
  delete out[0];
}

}  // namespace
