// Implement statuses, the pending window and markers as checkpoints after
// routing.
#include "host_test/vcm_hooks.h"
#include "modify/vesk_ctree.h"
#include "sta/sta_test_hooks.h"
#include "vesk_vcm_fixture.h"

namespace {

using FIXTURE = VESK_VCM_FIXTURE;

TEST(AmuVcmImplement, NothingPendingSucceedsWithoutTheChangeManager) {
  FIXTURE f;
  const VCM_RESULT result = f.amu->implement_vcm_changes(nullptr);
  EXPECT_EQ(result.status, VCM_STATUS_SUCCESS);
  EXPECT_TRUE(f.amu->m_vcm->call_log().empty());
  EXPECT_EQ(f.amu->get_vcm_checkpoint(), 0u);
}

// A failure leaves the window open: the caller must restore before it can
// take a checkpoint. Edits that went in while the analyser lost its
// incremental state count as failed (9).
TEST(AmuVcmImplement, FailuresKeepThePendingWindowOpenUntilARestore) {
  for (const bool lost_timing : {false, true}) {
    SCOPED_TRACE(lost_timing);
    FIXTURE f;
    const FIXTURE::STATE first = f.state();
    f.amu->set_lutmask(f.a, 0x9);
    // The analyser is told to carry on when it loses its incremental state.
    sta_dont_ie_if_changes_unsupported_by_increm_update(false);
    if (lost_timing)
      host_test::sta_force_incremental_updatability(1);
    else
      host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
    const VCM_RESULT result = f.amu->implement_vcm_changes(nullptr);
    host_test::sta_force_incremental_updatability(0);
    EXPECT_EQ(result.status, lost_timing ? VCM_STATUS_TIMING_ROUTING : VCM_STATUS_NO_ROUTE);
    EXPECT_TRUE(f.api->has_vcm_pending_changes());
    f.amu->restore_vcm_checkpoint(0);
    EXPECT_FALSE(f.api->has_vcm_pending_changes());
    f.expect_state(first);
    EXPECT_EQ(f.amu->get_vcm_checkpoint(), 0u);
  }
}

// With tracking off, a restore leaves it off.
TEST(AmuVcmImplement, RestoreWithoutTrackingLeavesItOff) {
  FIXTURE f;
  f.amu->set_lutmask(f.a, 0x9);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f.amu->restore_vcm_checkpoint(0);
  EXPECT_FALSE(f.api->m_track_changed_flops);
}

// A marker is a checkpoint id: going to it restores, freeing it clears the
// checkpoints so that the next one is 0 again.
TEST(AmuVcmMarkers, GoToRestoresAndFreeClearsTheCheckpoints) {
  FIXTURE f;
  VESK_CTREE* tree = f.amu->ctree();
  EXPECT_TRUE(tree->is_empty());
  f.amu->set_lutmask(f.a, 0x9);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  const FIXTURE::STATE kept = f.state();
  VESK_CTREE_MARKER* marker = tree->get_marker();
  EXPECT_EQ(marker->m_id, 1u);
  EXPECT_EQ(marker->m_node, nullptr);
  EXPECT_TRUE(f.amu->is_tracking_enabled());
  EXPECT_EQ(tree->num_nodes(), 0);

  f.amu->delete_atom(f.loads[1]);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  sta_dont_ie_if_changes_unsupported_by_increm_update(false);
  host_test::sta_force_incremental_updatability(1);
  tree->goto_marker(marker);
  // Lost incremental updatability is reset after the restore.
  EXPECT_EQ(sta_get_incremental_updatability(), STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS);
  f.expect_state(kept);
  tree->free_marker(marker);
  EXPECT_TRUE(tree->is_empty());
  EXPECT_EQ(f.amu->get_vcm_checkpoint(), 0u);
  f.expect_state(kept);
}

}  // namespace
