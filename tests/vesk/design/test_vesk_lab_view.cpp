// The LABs after routing: a view built from the atoms' locations that follows
// the change manager's moves and restores, and leaves the routed delays alone.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "vesk_vcm_fixture.h"

namespace {

TEST(LabView, AfterRoutingItFollowsMovesAndRestores) {
  VESK_VCM_FIXTURE f;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  ASSERT_EQ(design->m_lab_mgr, nullptr);
  FMAIN_LAB_MANAGER* labs = design->lab_view();
  ASSERT_NE(labs, nullptr);
  const VESK_VCM_FIXTURE::STATE before = f.state();
  // a sits in ALE 0, fragment 3 of the LAB at (2, 0); c in ALE 1, fragment 0 at (4, 3).
  int ale = -1, frag = -1;
  const int lab_a = labs->lab_of_atom(f.a, &ale, &frag);
  EXPECT_EQ(lab_a, labs->fetch_lab_id_at_location(2, 0));
  EXPECT_EQ(ale * 6 + frag, 3);
  EXPECT_EQ(labs->lab_of_atom(f.c), labs->fetch_lab_id_at_location(4, 3));
  // r2 moves to the LAB at (2, 0) through the change manager.
  const DYGR_PLACE_INFO& place = *f.design->device()->get_die_info()->get_place_info();
  f.amu->set_gid(f.r2, place.get_lab_slot_gid(2, 0, 1), false);
  EXPECT_EQ(design->lab_view()->lab_of_atom(f.r2), lab_a);
  f.amu->return_to_vcm_checkpoint(0);
  EXPECT_EQ(design->lab_view()->lab_of_atom(f.r2), labs->fetch_lab_id_at_location(4, 3));
  // Building and reading the view changed nothing, routed delays included.
  f.expect_state(before);
}

TEST(LabView, WithoutRoutingThereIsNone) {
  VESK_VCM_FIXTURE f({.routed = false});
  EXPECT_EQ(VESK_DESIGN::Get()->lab_view(), nullptr);
}

}  // namespace
