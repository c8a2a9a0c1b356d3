// The bi-duplicate solution: the LUT toward its critical load first, with its
// input margins raised to those of the registers behind them; the registers
// that feed it only when that alone gains nothing. Delays as in the
// evaluator's tests (interconnect 75 + 55 per hop, 85 inside one LAB).
#include <gtest/gtest.h>

#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "core/vesk_startup.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_mdup_fixture.h"

namespace {

struct BDUP_CASE {
  const char* name;
  int lut_y;        // u at (2, lut_y): off the line src-b1 at 3, on it at 1
  bool fed_by_lut;  // u's input comes from a LUT w in src's LAB instead of src
  bool lock_lut;    // u may not be modified: the first try has nothing to try
  bool pack_roll;   // the legaliser rolls a moved LUT's inputs onto faster pins
  bool result;
  bool lut_moved;
  bool src_moved;
};

void PrintTo(const BDUP_CASE& c, std::ostream* out) { *out << c.name; }

// A LUT in the LUT slot of the half-ALE of b1 (slot 1 at (6, 1)): u cannot
// drive b1 over the dedicated path, which alone would make its move gain.
void take_b1_half_lut(MdupTest& t) { t.f.b.place(t.f.b.lut("v", {t.f.b.input("v_d")}, 0x2), 6, 1, 0); }

struct BdupCase : MdupTest, ::testing::WithParamInterface<BDUP_CASE> {};

// src (1,1) -> u (2, lut_y) -> b1 (6,1). Off the line u gains by moving
// toward b1, and with that gain the registers feeding it are left alone. On
// the line, with no roll onto a faster pin, u's move gains at b1 no more than
// it loses at src, so src follows u. An input driven by a LUT is not raised (no
// register behind it can follow): on the line no place beats its margin, and
// the solution fails before the fan-in.
TEST_P(BdupCase, TheLutFirstAndTheFanInOnlyWhenThatGainsNothing) {
  const BDUP_CASE& c = GetParam();
  cfg_set_value("vesk_legal_pack_roll", c.pack_roll ? "on" : "off");
  vesk_read_load_time_values();
  CDB_ATOM_NODE* src = reg_at("src", nullptr, 1, 1);
  CDB_ATOM_NODE* feeder = src;
  if (c.fed_by_lut) {
    feeder = f.b.lut("w", {src}, 0x2);
    f.b.place(feeder, 1, 1, 0);
  }
  CDB_ATOM_NODE* u = f.b.lut("u", {feeder}, 0x2);
  f.b.place(u, 2, c.lut_y, 0);
  CDB_ATOM_NODE* b1 = reg_at("b1", u, 6, 1);
  take_b1_half_lut(*this);
  f.start(VESK_POST_CLUSTER);
  f.lab_at(4, 1);
  f.lab_at(5, 1);
  if (c.lock_lut) {
    f.lab_mgr->set_locks_enabled(true);
    f.lab_mgr->set_atom_locked(u, true);
  }
  const int u_lab = f.lab_mgr->lab_of_atom(u);
  const int src_lab = f.lab_mgr->lab_of_atom(src);
  const int src_fanout = src->get_single_oterm()->get_number_of_local_fanouts();

  VESK_APPLY engine;
  VESK_BDUP_SOLN soln(f.api, 200);
  soln.m_oterm = u->get_single_oterm();
  soln.m_iterm = sink(b1);
  soln.m_engine = &engine;
  EXPECT_EQ(soln.implement(), c.result);
  f.api->commit_changes();
  EXPECT_EQ(f.lab_mgr->lab_of_atom(u) != u_lab, c.lut_moved);
  EXPECT_EQ(f.lab_mgr->lab_of_atom(src) != src_lab, c.src_moved);
  EXPECT_EQ(src->get_single_oterm()->get_number_of_local_fanouts(), src_fanout);
}

INSTANTIATE_TEST_SUITE_P(Table, BdupCase,
                         ::testing::Values(BDUP_CASE{"TheLutGainsAlone", 3, false, false, true, true, true, false},
                                           BDUP_CASE{"ALutFedByALutGainsAlone", 3, true, false, true, true, true, false},
                                           BDUP_CASE{"AnInputFromALutIsNotRaised", 1, true, false, false, false, false, false},
                                           BDUP_CASE{"NoFirstTryNoSolution", 3, false, true, true, false, false, false},
                                           BDUP_CASE{"OnTheLineTheRegisterFollows", 1, false, false, false, true, true, true}),
                         [](const ::testing::TestParamInfo<BDUP_CASE>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// u on the line s1 (1,1) -> u (2,1) -> b1 (6,1), its first input fed by s2 in
// u's own LAB (margin 45: inside the window, not critical). With s2 locked its
// try is refused; that does not end the fan-in, which moves s1 next. A refused
// try on the critical input fails the whole.
TEST(BdupFanIn, ARefusedTryWithMarginGoesOnAndACriticalOneFails) {
  struct CASE {
    bool lock_s1;
    bool result;
  };
  for (const CASE& c : {CASE{false, true}, CASE{true, false}}) {
    SCOPED_TRACE(c.lock_s1);
    MdupRules t;
    cfg_set_value("vesk_legal_pack_roll", "off");
    vesk_read_load_time_values();
    CDB_ATOM_NODE* s1 = t.reg_at("s1", nullptr, 1, 1);
    CDB_ATOM_NODE* s2 = t.f.b.reg("s2", t.f.b.input("s2_d"), t.clk);
    t.f.b.place(s2, 2, 1, 7);
    CDB_ATOM_NODE* u = t.f.b.lut("u", {s2, s1}, 0x8);
    t.f.b.place(u, 2, 1, 0);
    CDB_ATOM_NODE* b1 = t.reg_at("b1", u, 6, 1);
    take_b1_half_lut(t);
    t.f.start(VESK_POST_CLUSTER);
    t.f.lab_at(4, 1);
    t.f.lab_at(5, 1);
    t.f.lab_mgr->set_locks_enabled(true);
    t.f.lab_mgr->set_atom_locked(s2, true);
    if (c.lock_s1) t.f.lab_mgr->set_atom_locked(s1, true);
    const int s1_lab = t.f.lab_mgr->lab_of_atom(s1);
    const int s2_lab = t.f.lab_mgr->lab_of_atom(s2);

    VESK_APPLY engine;
    VESK_BDUP_SOLN soln(t.f.api, 200);
    soln.m_oterm = u->get_single_oterm();
    soln.m_iterm = t.sink(b1);
    soln.m_engine = &engine;
    EXPECT_EQ(soln.implement(), c.result);
    t.f.api->commit_changes();
    EXPECT_EQ(t.f.lab_mgr->lab_of_atom(s2), s2_lab);
    EXPECT_EQ(t.f.lab_mgr->lab_of_atom(s1) != s1_lab, c.result);
  }
}

}  // namespace
