// The skew-opt trick's solutions on the routed family-28 pipeline: R2's
// critical input takes a later clock and the change stays; R1, whose output
// starts the critical path, loses WNS with a later clock and the change is
// undone to the exact netlist, routing and timing, with changed-register
// tracking left as it was; a RAM's clock pin moves onto a spare row clock of
// the next setting. Without the change manager the generator offers
// nothing and says why once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_parameters.h"
#include "cut/cut_block_util.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "host_test/fitter_messages.h"
#include "lchip/lchip_vimo_manager.h"
#include "skew/vesk_skew_opt.h"
#include "vesk_skew_fixture.h"

namespace {

// The solution for `sink` as the engine fills it, against the analyser's
// WNS map.
struct SOLUTION {
  SOLUTION(CDB_ATOM_ITERM* sink) : wns(sta_get_wns_map()), soln(&wns, 3) {
    soln.m_iterm = sink;
    soln.m_oterm = sink->get_source();
  }
  VESK_WNS_MAP wns;
  VESK_SKEW_OPT_SOLN soln;
};

TEST(SkewOptImplement, ALaterClockOnTheCriticalInputStays) {
  SKEW_FIXTURE f;
  f.start(true);
  SOLUTION s(f.r2->get_input_term_by_type(DB_DATA_IN));
  const int cost = vesk_get_wns_cost(sta_get_wns_map());
  EXPECT_TRUE(s.soln.implement());
  EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), 1);
  EXPECT_GT(vesk_get_wns_cost(sta_get_wns_map()), cost);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
}

TEST(SkewOptImplement, ARejectedChangeGivesEverythingBack) {
  for (const bool tracking : {false, true}) {
    SCOPED_TRACE(tracking ? "tracking on before" : "tracking off before");
    SKEW_FIXTURE f;
    f.start(true);
    if (tracking) f.api->track_changed_flops(true, true);
    const VESK_ROUTED_STATE before = f.state();
    SOLUTION s(f.r1->get_input_term_by_type(DB_DATA_IN));
    EXPECT_FALSE(s.soln.implement());
    f.expect_state(before);
    EXPECT_EQ(SKEW_FIXTURE::setting(f.r1), 0);
    EXPECT_EQ(f.api->m_track_changed_flops, tracking);
    EXPECT_FALSE(f.api->has_vcm_pending_changes());
  }
}

// A RAM written from the end of R2's critical LUT chain: its clock pin goes
// onto a spare row clock that takes setting 1.
TEST(SkewOptImplement, ABlocksClockMovesOntoASpareRowClockOfTheNextSetting) {
  SKEW_FIXTURE f;
  CDB_ATOM_NODE* ram = f.add_ram();
  CDB_ATOM_ITERM* clock = ram->get_input_term_by_type(DB_CLK0);
  CDB_ATOM_ITERM* data = ram->get_input_term_by_type(DB_RAM_DATA_IN);
  f.start(true);
  const LCHIP_VIMO_MANAGER& rows = *f.amu->m_vcm->get_vimo_legality();
  const int rowclock = rows.get_routed_rowclock(clock).first;
  ASSERT_NE(rowclock, -1);
  ASSERT_EQ(rows.get_routed_rowclock_delay(clock), 0);
  SOLUTION s(data);
  ASSERT_EQ(s.soln.choose_skew_index(ram, data), 1);
  EXPECT_TRUE(s.soln.implement());
  EXPECT_NE(rows.get_routed_rowclock(clock).first, rowclock);
  EXPECT_EQ(rows.get_routed_rowclock_delay(clock), 1);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
}

// Without the change manager (before routing, or vesk_use_vcm off) the
// generator offers nothing and says why once, at the default level.
TEST(SkewOptImplement, WithoutTheChangeManagerTheGeneratorOffersNothing) {
  SKEW_FIXTURE f;
  f.start(false);
  ASSERT_EQ(f.amu->m_vcm, nullptr);
  VESK_SKEW_OPT_SOLN_GENERATOR generator;
  std::vector<VESK_APPLY_SOLN*> solutions;
  generator.generate(nullptr, nullptr, solutions);
  generator.generate(nullptr, nullptr, solutions);
  EXPECT_TRUE(solutions.empty());
  int said = 0;
  for (const host_test::FITTER_MESSAGE& m : host_test::fitter_messages())
    if (m.text == "Info (VESK): Trick skew_opt: nothing done: it needs the change manager (after routing, with "
                  "vesk_use_vcm on)")
      ++said;
  EXPECT_EQ(said, 1);
}

}  // namespace
