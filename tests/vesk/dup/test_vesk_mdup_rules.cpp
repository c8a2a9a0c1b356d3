// Which pairs the move and duplicate generators take: the driver and sink
// rules each broken alone, the endpoint test's tie count and offset window,
// and the one-line summary of a trick list.
#include <gtest/gtest.h>

#include <functional>

#include "apply/vesk_dispatch.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "core/vesk_flow.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "modify/vesk_ctree.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "vesk_mdup_fixture.h"

namespace {

// a (1,1) -> r (2,1) -> b1 (6,1), b2 (5,2); a LUT l (slot 0) packed with its
// register q (slot 1) at (2,3).
struct RULE_CASE {
  // Each case's name becomes its test's name through the suite's naming lambda, so it can use only
  // letters, digits and underscores.
  const char* name;
  const char* refusal;  // the rule broken; null: the pair qualifies
  // Takes the fixture and references to the driver and sink, so a case can change the design or
  // swap either end of the pair before create_driver runs.
  std::function<void(MdupTest&, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&)> setup;
};

// Found by gtest through argument-dependent lookup, so failure messages show the case name instead
// of the raw bytes of the struct and its std::function.
void PrintTo(const RULE_CASE& c, std::ostream* out) { *out << c.name; }

class EligibilityRules : public ::testing::TestWithParam<RULE_CASE> {};

// A mode-0 generator is asked for a driver for one pair. Its tally must count that one pair and,
// if the case is refused, exactly one refusal under that case's reason.
TEST_P(EligibilityRules, EachRuleRefusesAlone) {
  const RULE_CASE& c = GetParam();
  // A fresh MdupRules is made for each parameter, so no case sees another's design or settings.
  MdupRules t;
  // l goes in slot 0 at (2,3) and q in slot 1 at the same place, so q's data input is fed by the
  // LUT packed beside it.
  CDB_ATOM_NODE* l = t.f.b.lut("l", {t.f.b.input("p")}, 0x2);
  t.f.b.place(l, 2, 3, 0);
  t.q = t.reg_at("q", l, 2, 3);
  t.f.b.output("oq", t.q);
  t.build(5, 2);
  // Set only after build, because the setups that swap the driver read t.l.
  t.l = l;
  CDB_ATOM_OTERM* driver = t.r->get_single_oterm();
  CDB_ATOM_ITERM* sink = t.sink(t.b1);
  // Setups may rewrite driver and sink; NoSink, for example, sets sink to null.
  c.setup(t, driver, sink);
  VESK_MDUP g(0, false);
  VESK_APPLY engine;
  engine.refresh_wns_map();
  std::unique_ptr<VESK_APPLY_DRIVER> made(g.create_driver(&engine, driver, sink));
  // A null refusal means the pair qualifies, so a driver must be made; any refusal means none is.
  EXPECT_EQ(made == nullptr, c.refusal != nullptr);
  EXPECT_EQ(g.m_tally.pairs, 1);
  // refused maps each reason to its count, so a second reason or a doubled count fails here.
  if (c.refusal)
    EXPECT_EQ(g.m_tally.refused, (std::map<std::string, int>{{c.refusal, 1}}));
  else
    EXPECT_TRUE(g.m_tally.refused.empty());
}

using SETUP = std::function<void(MdupTest&, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&)>;
// Leaves the pair as built: r driving b1's data input.
const SETUP NOTHING = [](MdupTest&, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) {};

INSTANTIATE_TEST_SUITE_P(
    Table, EligibilityRules,
    ::testing::Values(
        RULE_CASE{"Qualifies", nullptr, NOTHING},
        RULE_CASE{"LutWithItsRegisterQualifies", nullptr,
                  [](MdupTest& t, CDB_ATOM_OTERM*& d, CDB_ATOM_ITERM*& s) {
                    // With the half-ALE setting left as it is, a LUT driving its packed register
                    // qualifies; HalfAleMovesOff below refuses this same pair.
                    d = t.l->get_single_oterm();
                    s = t.sink(t.q);
                  }},
        RULE_CASE{"InRoutingRegister", "in-routing register",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) { t.r->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true); }},
        RULE_CASE{"BypassedRegister", "bypassed register",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) {
                    // Marks r itself as bypassed; NextToABypassedRegister marks a, r's source,
                    // instead.
                    cga_current_interface()->set_bool_data(t.r, CGA_BOOL_DATA_FF_BYPASS, true);
                  }},
        RULE_CASE{"NextToAnInRoutingRegister", "next to an in-routing or fixed register",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) { t.b2->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true); }},
        RULE_CASE{"NextToABypassedRegister", "next to a bypassed register",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) {
                    cga_current_interface()->set_bool_data(t.a, CGA_BOOL_DATA_FF_BYPASS, true);
                  }},
        RULE_CASE{"NeitherLutNorRegister", "neither LUT nor register",
                  [](MdupTest& t, CDB_ATOM_OTERM*& d, CDB_ATOM_ITERM*& s) {
                    // a's data input is fed by the input node reg_at made for it, so the driver
                    // becomes that input's oterm.
                    d = t.sink(t.a)->get_source();
                    s = t.sink(t.a);
                  }},
        RULE_CASE{"UnplacedDriver", "unplaced driver",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) { t.r->set_eplace_location(-1, -1); }},
        RULE_CASE{"HalfAleMovesOff", "LUT data source",
                  [](MdupTest& t, CDB_ATOM_OTERM*& d, CDB_ATOM_ITERM*& s) {
                    // The same pair as LutWithItsRegisterQualifies, refused only because half-ALE
                    // moves are turned off.
                    cfg_set_value("vesk_move_half_ale", "off");
                    d = t.l->get_single_oterm();
                    s = t.sink(t.q);
                  }},
        RULE_CASE{"SlmWhenNotAllowed", "SLM",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) {
                    cfg_set_value("vesk_mdup_allow_slm", "off");
                    // SlmAllowed gives r the same SLM data with the setting left on, and it still
                    // qualifies, so only the setting decides.
                    t.f.lab_mgr->restore_slm_data(t.r, {1});
                  }},
        RULE_CASE{"SlmAllowed", nullptr,
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) { t.f.lab_mgr->restore_slm_data(t.r, {1}); }},
        RULE_CASE{"UnmodifiableLab", "LAB flag",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) {
                    t.f.lab_mgr->set_lab_modifiable(t.f.lab_mgr->lab_of_atom(t.r), false);
                  }},
        RULE_CASE{"LockedAtom", "not modifiable",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) {
                    // Locks are enabled before r is locked; the refusal is "not modifiable", apart
                    // from the LAB flag case above.
                    t.f.lab_mgr->set_locks_enabled(true);
                    t.f.lab_mgr->set_atom_locked(t.r, true);
                  }},
        RULE_CASE{"NoSink", "no sink", [](MdupTest&, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*& s) { s = nullptr; }},
        RULE_CASE{"GlobalSink", "global sink",
                  [](MdupTest&, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*& s) { s->set_global(1); }},
        RULE_CASE{"UnplacedSink", "unplaced sink",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*&) { t.b1->set_eplace_location(-1, -1); }},
        RULE_CASE{"SinkFedByItsHalfAleLut", "sink fed by its half-ALE LUT",
                  [](MdupTest& t, CDB_ATOM_OTERM*& d, CDB_ATOM_ITERM*& s) {
                    // The driver stays r while the sink is q's input. That input is fed by q's
                    // packed LUT, which this rule refuses while half-ALE moves are off.
                    cfg_set_value("vesk_move_half_ale", "off");
                    d = t.r->get_single_oterm();
                    s = t.sink(t.q);
                  }},
        RULE_CASE{"OwnInputWithoutEndpointMoves", "own input",
                  [](MdupTest& t, CDB_ATOM_OTERM*&, CDB_ATOM_ITERM*& s) {
                    // The sink is r's own data input, which the generator refuses only when
                    // endpoint moves are off.
                    cfg_set_value("vesk_dup_move_endpoint", "off");
                    s = t.sink(t.r);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The endpoint test for a register's own data input: a (1,1) feeds r and
// "tie" in one LAB at (3,1) (equal margins) and "near" in its own LAB (a
// larger margin). Ties are counted from 1 (the input itself).
TEST(MdupEndpoint, TiesWithinTheOffsetAreCountedAndMarkedOnesRefuse) {
  // The netlist is placed by hand without build(): a feeds r and tie, which share a place, and
  // near, which sits in a's LAB.
  MdupRules t;
  t.a = t.reg_at("a", nullptr, 1, 1);
  t.r = t.reg_at("r", t.a, 4, 1);
  CDB_ATOM_NODE* tie = t.f.b.reg("tie", t.a, t.clk);
  t.f.b.place(tie, 4, 1, 2);
  CDB_ATOM_NODE* near = t.f.b.reg("near", t.a, t.clk);
  t.f.b.place(near, 1, 1, 2);
  t.f.start(VESK_POST_CLUSTER);
  struct CASE {
    int max_tie;
    int offset;
    bool marked;  // the tied register is marked in a running pass
    bool ok;
  };
  // The cases show the counts. At offset 0 there are 2 ties (the input and tie), so a limit of 1
  // refuses and 2 passes. At offset 100000 near counts too, making 3, so 2 refuses and 3 passes.
  // -1 sets no limit. A marked tie refuses even with a limit of 10.
  for (const CASE& c : {CASE{10, 0, false, true}, CASE{2, 0, false, true}, CASE{1, 0, false, false},
                        CASE{2, 100000, false, false}, CASE{3, 100000, false, true}, CASE{-1, 100000, false, true},
                        CASE{10, 0, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.max_tie << " " << c.offset << " " << c.marked);
    VESK_MDUP g(0, false);
    // Set directly on the generator, so each case sets its own tie limit and window.
    g.m_endpoint_max_tie = c.max_tie;
    g.m_endpoint_offset = c.offset;
    VESK_APPLY engine;
    engine.refresh_wns_map();
    // The attribute exists in every case but is given to the engine only when the case marks tie.
    VESK_MARKED_ATTR marked("marked", engine.m_mod_util);
    if (c.marked) {
      marked.set(tie, 1);
      engine.m_marked = &marked;
    }
    EXPECT_EQ(g.endpoint_ok(&engine, t.sink(t.r)), c.ok);
    // Locals are destroyed in reverse order, so marked goes before engine; clearing the pointer
    // keeps the engine from holding it after that.
    engine.m_marked = nullptr;
  }
  // A nested try installs no "marked": nothing counts as marked then.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_MDUP g(0, false);
  VESK_APPLY engine;
  EXPECT_NO_THROW(engine.try_target(&g, t.r->get_single_oterm(), t.sink(t.r), false));
  // The modification tree is left empty after the nested try.
  EXPECT_TRUE(t.f.amu->ctree()->is_empty());
}

// Three refusals over two reasons print as "3 refused" and then per-reason counts ordered by the
// std::map key: "SLM" sorts before "global sink" because uppercase comes first in ASCII.
TEST(MdupSummary, TheTallyLine) {
  VESK_PROCESS_RESET reset;
  cfg_set_value("msg_debug_level.VESK", "2");
  VESK_DUP_TALLY tally;
  tally.pairs = 3;
  tally.refuse("global sink");
  tally.refuse("SLM");
  tally.refuse("global sink");
  tally.solutions = 1;
  host_test::MESSAGE_CAPTURE capture;
  tally.print("mdup");
  // An empty tally still prints a line, with no parenthesised reasons.
  VESK_DUP_TALLY().print("bdup");
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"mdup: 3 pairs, 3 refused (SLM 1, global sink 2), 1 solutions",
                                                       "bdup: 0 pairs, 0 refused, 0 solutions"}));
}

// Tricks that find no pair to work on still say what they saw, once a list.
TEST(MdupSummary, EveryDupTrickOfAListSaysWhatItSaw) {
  MdupRules t;
  t.build(5, 2);
  cfg_set_value("msg_debug_level.VESK", "2");
  VESK_FLOW flow(VESK_POST_QUENCH);
  VESK_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
  host_test::MESSAGE_CAPTURE capture;
  // The three tricks are run as one list separated by " ; ".
  dispatch.run_tricks("dup ; rdup ; bdup", 0, nullptr);
  std::vector<std::string> summaries;
  // Only lines that begin with a trick's prefix count, kept in the order they were printed, so the
  // check below needs each summary once and in list order.
  for (const std::string& line : capture.texts())
    for (const char* trick : {"dup: ", "rdup: ", "bdup: "})
      if (line.rfind(trick, 0) == 0) summaries.push_back(trick);
  EXPECT_EQ(summaries, (std::vector<std::string>{"dup: ", "rdup: ", "bdup: "}));
  EXPECT_TRUE(capture.contains("bdup: ")) << ::testing::PrintToString(capture.texts());
}

}  // namespace

namespace {

// The half-ALE partner search on the pair (q, its load "far" at (6,1)): q at
// (2,3) is fed by l, packed in its slot pair, which a (1,1) feeds; the move
// toward "far" takes l along unless a rule keeps it.
TEST(MdupHalfAle, TheMoveTakesThePartnerUnlessARuleKeepsIt) {
  struct CASE {
    const char* name;
    std::function<void(MdupTest&)> setup;
    bool partnered;  // a half-ALE move is proposed
  };
  // Only the first case proposes the half-ALE move; each other case blocks it by one rule on the
  // partner l or one setting.
  for (const CASE& c : {CASE{"partner", [](MdupTest&) {}, true},
                        CASE{"slm partner not allowed",
                             [](MdupTest& t) {
                               cfg_set_value("vesk_mdup_allow_slm", "off");
                               t.f.lab_mgr->restore_slm_data(t.l, {1});
                             },
                             false},
                        CASE{"locked partner",
                             [](MdupTest& t) {
                               t.f.lab_mgr->set_locks_enabled(true);
                               t.f.lab_mgr->set_atom_locked(t.l, true);
                             },
                             false},
                        CASE{"half-ALE moves off", [](MdupTest&) { cfg_set_value("vesk_move_half_ale", "off"); },
                             false}}) {
    SCOPED_TRACE(c.name);
    MdupRules t;
    t.a = t.reg_at("a", nullptr, 1, 1);
    t.l = t.f.b.lut("l", {t.a}, 0x2);
    t.f.b.place(t.l, 2, 3, 0);
    t.q = t.reg_at("q", t.l, 2, 3);
    CDB_ATOM_NODE* far = t.reg_at("far", t.q, 6, 1);
    t.f.start(VESK_POST_CLUSTER);
    t.f.lab_at(4, 1);
    t.f.lab_at(5, 1);
    c.setup(t);
    // Mode 2, which in the move-and-copy tests proposed a move but no copies.
    VESK_MDUP g(2, false);
    VESK_APPLY engine;
    engine.refresh_wns_map();
    std::unique_ptr<VESK_APPLY_DRIVER> driver(g.create_driver(&engine, t.q->get_single_oterm(), t.sink(far)));
    std::vector<VESK_APPLY_SOLN*> out;
    // The pair is filled in on the driver by hand, as generated() does, before generate runs.
    if (driver) {
      driver->m_driver_oterm = t.q->get_single_oterm();
      driver->m_sink_iterm = t.sink(far);
      g.generate(&engine, driver.get(), out);
    }
    std::vector<std::string> names;
    // The caller owns every solution generate returns and must delete it.
    for (VESK_APPLY_SOLN* s : out) {
      names.push_back(s->name());
      delete s;
    }
    // Without its partner q alone gains nothing by moving: no move at all.
    EXPECT_EQ(names, c.partnered ? std::vector<std::string>{"HALF-ALE MOVE"} : std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// r feeds a box whose LUTs i1 (at the sink's place) and i2 sit behind one
// boundary connection, and b2 outside; i1 and i2 feed registers outside. The
// copy takes the boundary whole: its loads are that connection, and i2 joins
// the scored loads.
TEST(MdupBoundary, ALoadBehindABoundaryBringsTheBoundaryAndItsOtherLoads) {
  MdupRules t;
  t.a = t.reg_at("a", nullptr, 1, 1);
  t.r = t.reg_at("r", t.a, 2, 1);
  t.b2 = t.reg_at("b2", t.r, 1, 3);
  // r feeds the box "core" through an input port. The LUTs built between enter and leave sit
  // inside the box, and output ports carry i1 and i2 to registers outside it.
  CDB_ATOM_NODE* box = t.f.b.black_box("core");
  CDB_ATOM_NODE* in = t.f.b.port_in(box, t.r);
  t.f.b.enter(box);
  CDB_ATOM_NODE* i1 = t.f.b.lut("i1", {in}, 0x2);
  CDB_ATOM_NODE* i2 = t.f.b.lut("i2", {in}, 0x1);
  t.f.b.leave();
  t.f.b.place(i1, 6, 1, 0);
  t.f.b.place(i2, 5, 2, 0);
  t.f.b.place(t.f.b.reg("q1", t.f.b.port_out(box, i1), t.clk), 6, 1, 1);
  t.f.b.place(t.f.b.reg("q2", t.f.b.port_out(box, i2), t.clk), 5, 2, 1);
  t.f.start(VESK_POST_CLUSTER);
  cfg_set_value("msg_debug_level.VESK", "2");
  VESK_MDUP g(1, false);
  VESK_APPLY engine;
  engine.refresh_wns_map();
  // The chosen sink is i1's input inside the box, behind r's one connection to the box.
  CDB_ATOM_ITERM* sink = i1->get_input_term_by_type(DB_DATAA);
  host_test::MESSAGE_CAPTURE capture;
  std::vector<CDB_ATOM_ITERM*> scored;
  // Fills m_loads with what the copy takes over and scored with the sinks whose timing is scored.
  g.collect_dup_loads(t.r->get_single_oterm(), sink, engine.m_wns_map, scored);
  CDB_ATOM_ITERM* boundary = nullptr;
  // Finds r's fanout term on the box node itself, the boundary connection.
  for (CDB_ATOM_ITERM* load : t.r->get_single_oterm()->fanout())
    if (load->get_my_node() == box) boundary = load;
  ASSERT_NE(boundary, nullptr);
  // The copy takes the boundary connection alone; b2 stays on r.
  EXPECT_EQ(g.m_loads, std::vector<CDB_ATOM_ITERM*>{boundary});
  // The chosen sink comes first, then i2, which is reached through the same boundary.
  EXPECT_EQ(scored, (std::vector<CDB_ATOM_ITERM*>{sink, i2->get_input_term_by_type(DB_DATAA)}));
  EXPECT_TRUE(capture.contains("ZHD Boundary has 2 rightside loads (is_dup)"));
  const std::vector<std::string> lines = capture.texts();
  // i2 must be promoted exactly once, not once per route through the boundary.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZHD Promote core|i2|DATAA"), 1) << ::testing::PrintToString(lines);
}

}  // namespace
