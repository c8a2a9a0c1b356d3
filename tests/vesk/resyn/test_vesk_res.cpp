// The "resyn" generator: the driver filter and candidate test on small
// placed cones, the accept rule, the process-wide count, the trick's options
// and odd values of its keys.
#include <gtest/gtest.h>

#include "apply/vesk_dispatch.h"
#include "resyn/vesk_soln.h"
#include "resyn_two_levels.h"

namespace {

// The default TWO_LEVELS cone passes the driver filter and the candidate test, absorbs la and is
// accepted, so each stage's trace line appears and exactly one solution is counted.
TEST(ResynGenerator, ACollapsibleConeGivesOneSolution) {
  TWO_LEVELS t;
  const auto run = t.generate();
  EXPECT_EQ(run.solutions, 1);
  for (const char* line : {"RES ", "ROOT NODE root", "EXPAND NODE la", "GOOD RESYN", "GOT RESYN"})
    EXPECT_TRUE(run.contains(line)) << line;
}

// Each case changes one thing in a fresh cone and says which stage refuses it: res false with
// candidate false means the driver filter refused, res true with candidate false means the
// candidate test did.
TEST(ResynGenerator, DriversTheFilterOrTheCandidateTestRefuse) {
  const struct {
    const char* what;
    std::function<void(TWO_LEVELS&)> tweak;
    int strategy;
    bool res;         // passes the driver filter ("RES")
    bool candidate;   // passes the candidate test
    const char* line; // a further line expected, or null
  } cases[] = {
      {"vesk_skip_resyn", [](TWO_LEVELS&) { cfg_set_value("vesk_skip_resyn", "on"); }, VESK_POST_QUENCH, false, false,
       nullptr},
      {"a global sink", [](TWO_LEVELS& t) { t.q->get_input_term_by_type(DB_DATA_IN)->set_global(1); },
       VESK_POST_QUENCH, false, false, nullptr},
      {"unplaced at Post Quench", [](TWO_LEVELS& t) { t.root->set_eplace_location(-1, -1); }, VESK_POST_QUENCH,
       false, false, nullptr},
      {"unplaced before placement", [](TWO_LEVELS& t) { t.root->set_eplace_location(-1, -1); }, VESK_PRE_APL_BLE,
       true, true, nullptr},
      {"a latch", [](TWO_LEVELS& t) { t.root->set_latch(true); }, VESK_POST_QUENCH, true, false, "NO RESYN"},
      {"a clock-network input", [](TWO_LEVELS& t) {
         // The clock-network input is an extra DATAC pin, so the root's own inputs stay as they
         // were.
         CDB_ATOM_ITERM* c = t.root->create_input_term(DB_DATAC);
         t.f.b.netlist().connect(t.f.clk, c);
       }, VESK_POST_APL_BLE, true, false, "SKIP LUT driven by clock"},
      {"a packed register on the clock network", [](TWO_LEVELS& t) {
         // The clock reaches the packed register's synchronous clear.
         CDB_ATOM_NODE* packed = t.f.b.reg("packed", t.root, t.f.clk);
         t.f.b.place(packed, 2, 1, 2);  // the register slot of the root's LUT slot
         // Only this synchronous clear touches the clock, and the case expects the driver filter,
         // not the candidate test, to refuse.
         t.f.b.netlist().connect(t.f.clk, packed->create_input_term(DB_SCLR));
         t.f.sink("after_packed", packed);
       }, VESK_POST_APL_BLE, false, false, nullptr},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so no tweak reaches a later case.
    TWO_LEVELS t(c.tweak, c.strategy);
    const auto run = t.generate();
    EXPECT_EQ(run.contains("RES "), c.res) << c.what;
    EXPECT_EQ(run.contains("ROOT NODE"), c.candidate) << c.what;
    if (c.line) {
      EXPECT_TRUE(run.contains(c.line)) << c.what;
    }
    // A driver-filter refusal leaves the run with no lines at all, not even the "RES " line.
    if (!c.res) {
      EXPECT_TRUE(run.lines.empty()) << c.what;
    }
    // Cleared after every case because the first case turns the switch on and the later cases
    // expect it off.
    cfg_set_value("vesk_skip_resyn", "");
  }
}

TEST(ResynGenerator, AOneRegisterLoopIsSkippedOnlyWhileTheSwitchIsOn) {
  // s2 takes its data from the root: root -> s2 -> root.
  const auto loop = [](TWO_LEVELS& t) {
    CDB_ATOM_ITERM* d = t.s2->get_input_term_by_type(DB_DATA_IN);
    t.f.b.netlist().disconnect(d);
    t.f.b.netlist().connect(t.root->get_output_term_by_type(DB_COMB_OUT), d);
  };
  // The same loop is built for both settings; only the switch changes.
  for (const bool skip : {true, false}) {
    TWO_LEVELS t(loop);
    cfg_set_value("vesk_resyn_skip_qfbk", skip ? "on" : "off");
    // The loop check ignores the switch, so any difference below comes from the filter.
    EXPECT_TRUE(vesk_has_qfbk(t.root));
    // With the switch on the driver filter refuses the root; with it off the root passes and "RES
    // " appears.
    EXPECT_EQ(t.generate().contains("RES "), !skip) << skip;
    cfg_set_value("vesk_resyn_skip_qfbk", "");
  }
}

TEST(ResynGenerator, TheAcceptRule) {
  const struct {
    bool area_mode;
    int margin, area, reference;
    bool accepted;
  } cases[] = {
      {false, 500, +2, 500, false},  // an equal margin
      {false, 501, +2, 500, true},   // one picosecond more
      {true, 900, 0, 0, false},      // no LUT saved
      {true, -1, -1, -500, false},   // a LUT saved at a negative margin
      {true, 0, -1, 100, true},      // a LUT saved at margin 0, whatever the reference
  };
  // Timing mode needs a margin strictly above the reference: 501 against 500 is accepted, 500
  // against 500 is not. Area mode needs a negative area and a margin of at least 0, whatever the
  // reference, so margin -1 is refused even above a reference of -500.
  for (const auto& c : cases)
    EXPECT_EQ(VESK_RES::accepts(c.area_mode, c.margin, c.area, c.reference), c.accepted)
        << c.area_mode << " " << c.margin << " " << c.area << " " << c.reference;
}

TEST(ResynGenerator, TheCountKeepsRisingAcrossGenerators) {
  TWO_LEVELS t;
  // The count is process-wide and not reset per generator, so the test works from its value on
  // entry.
  const int start = VESK_RES::s_res_count;
  t.generate();
  t.generate();
  EXPECT_EQ(VESK_RES::s_res_count, start + 2);
  const auto run = t.generate();
  // The third run's line carries the count after its own increment, start + 3, and the root's atom
  // id.
  EXPECT_TRUE(run.contains(vesk_format("RES %d: atom_id: %d", start + 3, t.root->get_id())));
}

TEST(ResynGenerator, TheTrickWordAndItsOptions) {
  TWO_LEVELS t;
  const struct {
    const char* list;
    int max_area_cost, mi, ma;
    bool not_bob;
  } cases[] = {
      {"resyn -bob -mi 100", -1, 100, 0, false},
      {"resyn -ml 3 -ma 4", 3, 0, 4, true},
      {"resyn -ml", -1, 0, 0, true},
      {"resyn -ml lots", 0, 0, 0, true},  // a word that is no number reads as 0
  };
  for (const auto& c : cases) {
    std::vector<VESK_SOLN_GENERATOR*> generators;
    // Each list holds one trick word with its options, so exactly one generator comes back; the
    // caller owns it and deletes it below.
    ASSERT_TRUE(VESK_DISPATCH::parse_tricks(c.list, generators)) << c.list;
    ASSERT_EQ(generators.size(), 1u);
    const auto* res = dynamic_cast<VESK_RES*>(generators[0]);
    ASSERT_NE(res, nullptr) << c.list;
    // -ml sets the maximum area cost; without -ml, or with -ml as the last word, it stays -1.
    EXPECT_EQ(res->m_resyn.m_max_area_cost, c.max_area_cost) << c.list;
    EXPECT_FALSE(res->m_resyn.m_area_mode);
    EXPECT_EQ(res->m_mi, c.mi) << c.list;
    EXPECT_EQ(res->m_ma, c.ma) << c.list;
    // -bob clears m_not_bob and lists without it leave it true; -mi and -ma default to 0.
    EXPECT_EQ(res->m_not_bob, c.not_bob) << c.list;
    delete generators[0];
  }
}

TEST(ResynGenerator, OddKeyValuesFallBackToTheDefaults) {
  TWO_LEVELS t;
  cfg_set_value("vesk_resyn_verbose", "lots");
  cfg_set_value("vesk_resyn_csyn_compat", "maybe");
  cfg_set_value("vesk_resyn_charz_use_fdi", "2");
  // The keys are set before the generator is built: "lots" gives verbosity 0 in both the generator
  // and its engine, "maybe" leaves compatibility off and "2" leaves the device-data switch on.
  const VESK_RES generator(-1, false);
  EXPECT_EQ(generator.m_verbose, 0);
  EXPECT_EQ(generator.m_resyn.m_verbose, 0);
  EXPECT_FALSE(generator.m_resyn.m_csyn_compat);
  EXPECT_TRUE(generator.m_resyn.m_charz_use_fdi);
}

}  // namespace
