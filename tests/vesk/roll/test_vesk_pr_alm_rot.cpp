// Post-route ALM rotation: eligibility and its table, the ALM group and the
// ALE contents, the try budget, the undo of rejected tries, and the LAB
// tables' missing entries.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "place/place_db.h"
#include "roll/vesk_pr_alm_rot.h"
#include "util/vesk_message.h"
#include "vesk_vcm_fixture.h"

namespace {

// A LUT q feeding the register g packed behind it (slot 0 and 1 of ALE 0 in
// the LAB at (4, 2)), g feeding the LUT s in the LAB at (4, 3); a LUT w with
// its own register v in ALE 2 of the same LAB, and a lone LUT u in ALE 4.
struct ROTATION {
  CDB_ATOM_NODE *q = nullptr, *g = nullptr, *s = nullptr, *w = nullptr, *v = nullptr, *u = nullptr;
  std::unique_ptr<VESK_VCM_FIXTURE> make(int period = 2000) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = DEV_FAMILY_MORROWDALE;
    options.clock_period = period;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* pad = b.input("pad");
      b.place_pad(pad, 0, 2, 0);
      CDB_ATOM_NODE* p = b.reg("p", pad, clk);
      b.place(p, 1, 2, 1);
      q = b.lut("q", {p, pad}, 0x6);
      g = b.reg("g", q, clk);
      b.place(q, 4, 2, 0);
      b.place(g, 4, 2, 1);
      w = b.lut("w", {p}, 0x1);
      v = b.reg("v", w, clk);
      b.place(w, 4, 2, 12);
      b.place(v, 4, 2, 13);
      u = b.lut("u", {p}, 0x2);
      b.place(u, 4, 2, 24);
      s = b.lut("s", {g, v, u}, 0x96);
      b.place(s, 4, 3, 0);
      b.place_pad(b.output("out", s), 6, 3, 0);
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
};

class AlmRotation : public ::testing::Test {
 protected:
  AlmRotation() : f(x.make()) {
    cfg_set_value("msg_debug_level.VESK", "2");
    engine.refresh_wns_map();
  }
  std::unique_ptr<VESK_PR_ALM_ROT_SOLN> solution(CDB_ATOM_NODE* driver, CDB_ATOM_ITERM* sink) {
    auto soln = std::make_unique<VESK_PR_ALM_ROT_SOLN>(&engine.m_wns_map, &attempts, 2);
    soln->m_oterm = driver->get_single_oterm();
    soln->m_iterm = sink;
    soln->m_engine = &engine;
    return soln;
  }
  VESK_LAB_SUBLOCATIONS table() const { return f->amu->m_vcm->get_lab_sublocation_info(); }

  ROTATION x;
  std::unique_ptr<VESK_VCM_FIXTURE> f;
  VESK_APPLY engine;
  VESK_ALM_ROT_ATTEMPTS attempts;
};

TEST_F(AlmRotation, TheGroupFollowsUnroutedConnectionsInsideTheAle) {
  const VESK_ALM_GROUP group = vesk_collect_alm_group(x.g, PLACE_DB::get(), table());
  ASSERT_EQ(group.size(), 2u);  // g and the LUT packed in front of it
  EXPECT_TRUE(group.contains(x.g));
  EXPECT_TRUE(group.contains(x.q));
  EXPECT_EQ(vesk_collect_alm_group(x.u, PLACE_DB::get(), table()).size(), 1u);
  // From the LUT the group finds the register its output feeds unrouted.
  EXPECT_EQ(vesk_collect_alm_group(x.q, PLACE_DB::get(), table()).size(), 2u);
  VESK_ALM_GROUP contents;
  ASSERT_TRUE(vesk_collect_ale_contents(x.w, PLACE_DB::get(), table(), contents));
  EXPECT_EQ(contents.m_comb_atoms.size(), 1u);
  EXPECT_EQ(contents.m_registers.size(), 1u);
  EXPECT_TRUE(contents.m_vimo_registers.empty());  // no port-30 source on a LAB slot, no port 3242 at all
}

TEST_F(AlmRotation, EligibilityIsComputedOnceAndKept) {
  auto soln = solution(x.u, VESK_VCM_FIXTURE::data(x.s, 2));
  EXPECT_TRUE(soln->is_eligible(x.u));
  ASSERT_EQ(attempts.count(x.u->get_id()), 1u);
  EXPECT_EQ(attempts[x.u->get_id()].m_tries, 0);
  attempts[x.u->get_id()].m_eligible = false;  // the table answers from now on
  EXPECT_FALSE(soln->is_eligible(x.u));
  EXPECT_FALSE(soln->is_eligible(nullptr));
  // An atom the design refuses is not eligible, and that answer is not kept.
  x.w->set_modifiable(false);
  EXPECT_FALSE(soln->is_eligible(x.w));
  EXPECT_EQ(attempts.count(x.w->get_id()), 0u);
}

TEST_F(AlmRotation, NoAttemptsTriesNothingAndMarksTheAtom) {
  cfg_set_value("vesk_pr_alm_rot_attempts", "0");
  const VESK_VCM_FIXTURE::STATE start = f->state();
  host_test::MESSAGE_CAPTURE capture;
  auto soln = solution(x.u, VESK_VCM_FIXTURE::data(x.s, 2));
  EXPECT_FALSE(soln->implement());
  f->expect_state(start);
  EXPECT_FALSE(attempts[x.u->get_id()].m_eligible);
  EXPECT_EQ(attempts[x.u->get_id()].m_tries, 1);
  EXPECT_TRUE(capture.contains(vesk_format("Post-Route ALM Rotation unsuccesful on Atom: %d , has been tried 0 times "
                                           "previously. Will not try anymore",
                                           x.u->get_id())));
  // Ineligible from now on: no try, the count stays.
  EXPECT_FALSE(soln->implement());
  EXPECT_EQ(attempts[x.u->get_id()].m_tries, 1);
}

// Every try either improves the local slack with the WNS cost kept and no
// negative hold, or leaves the design as it was.
TEST_F(AlmRotation, ATryIsKeptOnlyWhenTheLocalSlackImproves) {
  for (CDB_ATOM_NODE* driver : {x.u, x.g}) {
    SCOPED_TRACE(driver->get_name());
    engine.refresh_wns_map();
    const VESK_VCM_FIXTURE::STATE start = f->state();
    const int cost = vesk_get_wns_cost(engine.m_wns_map);
    CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(x.s, driver == x.u ? 2 : 0);
    const int slack = std::min(f->api->get_oterm_worst_slack(driver->get_single_oterm()), f->api->get_iterm_worst_slack(sink));
    auto soln = solution(driver, sink);
    if (soln->implement()) {
      EXPECT_GT(std::min(f->api->get_oterm_worst_slack(driver->get_single_oterm()), f->api->get_iterm_worst_slack(sink)),
                slack);
      VESK_WNS_MAP now;
      f->api->get_wns_map(now);
      EXPECT_GE(vesk_get_wns_cost(now), cost);
    } else {
      f->expect_state(start);
    }
    EXPECT_FALSE(f->api->has_vcm_pending_changes());
    EXPECT_FALSE(f->api->m_track_changed_flops);
  }
}

// An ALE holding an atom the sub-location table does not know is no swap
// candidate, and the driver's own such ALE is not swapped; nothing throws.
TEST_F(AlmRotation, MissingTableEntriesAreSkipped) {
  LAB::LAB_SUBLOCATION_INFO info{};
  ASSERT_TRUE(vesk_find_sublocation(x.w, table(), info));
  host_test::vcm_drop_lab_sublocation(info.z);
  VESK_ALM_GROUP contents;
  EXPECT_FALSE(vesk_collect_ale_contents(x.v, PLACE_DB::get(), table(), contents));
  EXPECT_EQ(vesk_collect_alm_group(x.w, PLACE_DB::get(), table()).size(), 0u);
  const VESK_VCM_FIXTURE::STATE start = f->state();
  auto soln = solution(x.g, VESK_VCM_FIXTURE::data(x.s, 0));
  if (!soln->implement()) f->expect_state(start);
  for (const auto& [key, z] : f->amu->m_vcm->get_lab_subloc_to_lab_vimo_z()) host_test::vcm_drop_lab_vimo_slot(key.ale, key.half, key.type);
  auto again = solution(x.g, VESK_VCM_FIXTURE::data(x.s, 0));
  attempts.clear();
  const VESK_VCM_FIXTURE::STATE now = f->state();
  if (!again->implement()) f->expect_state(now);
  host_test::vcm_restore_lab_tables();
}

}  // namespace
